// SPDX-License-Identifier: GPL-2.0-or-later
// The settings: the config file as a layer over the command line. Each key of the file is a
// long option without its "--" (unit-us = 25 is --unit-us 25), read by the same parser, so a
// value is refused in the same words wherever it is given; the command line wins over the
// file. The option table (options.cpp) says which options are keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.hpp"
#include "options/config_file.hpp"

namespace zemvo {

// A config file that cannot be used: the whole message after "zemvo: ", "FILE:LINE: what"
// where there is a line to name.
using SettingsError = options::ConfigError;

// One line of a config file: key = value.
using SettingsLine = options::ConfigLine;

// The lines of a config file's text, checked: each key one of the table's, given once, with
// a value its option takes. `name` is how messages name the file. Throws SettingsError.
std::vector<SettingsLine> read_settings_text(std::string_view text, const std::string& name);

// The config file a run reads: --config's, else $XDG_CONFIG_HOME/zemvo/zemvo.conf (or
// ~/.config/zemvo/zemvo.conf); empty when there is no home to find it in.
std::string default_config_path();

struct Settings {
    Options options;   // the command line over the file
    std::string file;  // the config file read, "" when none was
    // Where each setting in force came from: "FILE:LINE" or "the command line"; a setting
    // missing here has its default.
    std::map<std::string, std::string, std::less<>> sources;
};

// The command line, over the config file it names (--config) or the usual one, which may be
// missing. Throws UsageError for a bad command line, SettingsError for a bad file.
Settings load_settings(const std::vector<std::string>& arguments);
// The same over the text of a config file already read (the browser's storage).
Settings load_settings(const std::vector<std::string>& arguments, std::string_view file_text,
                       const std::string& file_name);

// The settings in force in the file's own syntax, each under a comment saying where it came
// from (--print-config).
void print_settings(const Settings& settings, std::ostream& out);

// The keys of the file, for the manual and the tests.
std::vector<std::string_view> settings_keys();

}  // namespace zemvo
