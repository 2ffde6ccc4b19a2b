// SPDX-License-Identifier: GPL-2.0-or-later
// The config file: "key = value" lines, each key a long option without its "--", read with
// the same bounds as an input line, so that no file (a folder, a device, an endless line)
// makes a program wait or grow without end before it says what is wrong.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "options/option_table.hpp"

namespace zemvo::options {

// A config file that cannot be used: the whole message, "FILE:LINE: what" where there is a
// line to name.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A config file of settings is a few hundred bytes; anything past this is not one.
inline constexpr std::size_t max_config_bytes = std::size_t{1} << 20;

// One line of a config file: key = value.
struct ConfigLine {
    std::string key;
    std::string value;
    int line = 0;
};

// How a program writes its config file and words its refusals. Each message of a line
// follows "FILE:LINE: ".
struct ConfigSyntax {
    // The longest line taken, its end not counted (the input files' bound).
    std::size_t max_line_bytes = 0;
    // "# ..." after a value is a comment (true), or part of the value (false: only a line
    // whose first character but blanks is "#" is one).
    bool comments_after_values = false;
    // A key given twice is refused with given_twice's words; without them the last counts.
    std::function<std::string(std::string_view key, int first_line)> given_twice{};
    std::function<std::string(std::string_view line)> not_key_value{};
    std::function<std::string(std::string_view key)> unknown_key{};
    // A key that names an option of the command line alone ("config", "help").
    std::function<std::string(std::string_view key)> command_line_only{};
    std::function<std::string(std::string_view key, std::string_view value)> not_true_or_false{};
    // The file as a whole: it cannot be read (`why` may be empty), or it is no config file
    // (`what`: "a folder, not a config file").
    std::function<std::string(const std::string& path, const std::string& why)> cannot_read{};
    std::function<std::string(const std::string& path, const std::string& what)> refused{};
};

// What the table says of a key.
struct KeyKind {
    bool key = false;           // a key of the file
    bool is_switch = false;     // taking true or false
    bool command_line = false;  // no key, but an option of the command line
};

// The lines of a config file's text, checked as they come; `name` names the file in
// messages. `accept` takes each line of a known key, and throws UsageError when its value is
// refused, told at its line. Throws ConfigError.
std::vector<ConfigLine> read_config_text(std::string_view text, const std::string& name,
                                         const ConfigSyntax& syntax,
                                         const std::function<KeyKind(std::string_view)>& kind_of,
                                         const std::function<void(const ConfigLine&)>& accept);

// The text of the config file at `path`; nullopt when it is missing and `may_be_missing`.
// A folder or a device (but /dev/null, no settings at all) is refused unread; reading stops
// at the first line past the bound, which read_config_text then refuses at its place, and
// at max_config_bytes. Throws ConfigError.
std::optional<std::string> config_file_text(const std::string& path, bool may_be_missing,
                                            const ConfigSyntax& syntax);

// The table's word on a key.
template <typename Target>
KeyKind key_kind(const std::vector<Option<Target>>& table, std::string_view key) {
    if (const Option<Target>* option = key_named(table, key)) {
        return {true, option->value.empty(), false};
    }
    for (const Option<Target>& option : table) {
        if (!option.file_only && option.name == key) {
            return {false, false, true};
        }
    }
    return {};
}

// What a key takes in the file: its value, or true|false for a switch.
template <typename Target>
std::string file_value_text(const Option<Target>& option) {
    return option.value.empty() ? "true|false" : option.value;
}

// One setting as --print-config shows it: a comment with where it came from, its words and
// what it takes, then its line (or, unset, a comment saying what is used instead).
void print_setting(std::ostream& out, const std::string& from, std::string_view help,
                   std::string_view takes, std::string_view key,
                   const std::optional<std::string>& value, std::string_view unset);

}  // namespace zemvo::options
