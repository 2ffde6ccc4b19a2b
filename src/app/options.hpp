// SPDX-License-Identifier: GPL-2.0-or-later
// The command line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zemvo {

enum class FrontEndChoice { automatic, headless, window, terminal };
// --scale: how the window's picture takes the window.
enum class ScaleChoice { fit, integer };

struct Options {
    FrontEndChoice front_end = FrontEndChoice::automatic;
    std::optional<std::uint64_t> until;
    std::optional<std::string> input;
    std::optional<std::string> dump;
    std::optional<std::string> scores;
    std::optional<std::string> wav;
    std::optional<std::string> screenshot;
    std::uint64_t unit_ns = 25000;  // --unit-us 25: the slowest tick lasts 50 ms
    std::optional<std::string> font;
    ScaleChoice scale = ScaleChoice::fit;
    bool mute = false;
    std::optional<std::string> record;
    std::optional<std::string> replay;
    bool scores_list = false;
    std::optional<std::string> check;  // --check FILE: replay a recording, report, exit
    // --submit URL FILE: send a recording to a score server, tell its verdict, exit.
    std::optional<std::string> submit_url;
    std::optional<std::string> submit_file;
    bool help = false;
    bool version = false;
};

// A bad command line; the message names the option and what is wrong with it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError.
Options parse_options(const std::vector<std::string>& arguments);
std::string usage_text();
std::string version_text();

}  // namespace zemvo
