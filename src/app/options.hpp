// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: zemvo's options, each declared once in the table of options.cpp, from
// which the parsing, --help, the config file's keys and --print-config all come.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/shared/key_bindings.hpp"
#include "machine/pc/speaker_sound.hpp"
#include "options/option_table.hpp"
#include "render/look.hpp"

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
    std::optional<std::string> video;          // --video: .webm, .mp4 or .gif
    std::optional<std::uint32_t> video_scale;  // unset: default_video_scale (1600 x 1200)
    bool video_lossless = false;
    std::uint64_t unit_ns = 25000;  // --unit-us 25: the slowest tick lasts 50 ms
    std::optional<std::string> font;
    ScaleChoice scale = ScaleChoice::fit;
    bool mute = false;
    bool hold_free = false;  // --hold-free: a press of a direction moves until pressed again
    // --palette, --blink, --calm-flashing, --crt: how the front ends show the page.
    LookSettings look;
    // --volume, --speaker: how the speaker sounds. Unset, the live front ends play the soft
    // cone at full volume and --wav writes the exact square.
    std::optional<int> volume;
    std::optional<SpeakerModel> speaker;
    std::optional<std::string> record;
    std::optional<std::string> replay;
    bool scores_list = false;
    std::optional<std::string> check;              // --check FILE: replay a recording, report, exit
    std::optional<std::uint64_t> check_max_clock;  // --max-clock: its bounds
    std::optional<int> check_max_cpu_seconds;      // --max-cpu-seconds
    // --submit [URL] FILE: send a recording to a score server, tell its verdict, exit; the
    // server is URL, else --server's (the config file's "server" key).
    std::optional<std::string> submit_url;
    std::optional<std::string> submit_file;
    std::optional<std::string> server;
    bool help = false;      // --help: the first screen
    bool help_all = false;  // --help-all: every option
    bool version = false;
    // Settings (app/settings.hpp): the config file, the keys, what is in force.
    std::optional<std::string> config;
    std::string keys = "pc";
    std::array<std::optional<std::string>, game_action_count> bind;  // --bind-ACTION
    KeyBindings bindings;  // the set of --keys with the --bind-ACTION lists over it
    bool print_config = false;
    std::vector<std::string> given;  // the options given, in order, without their values
    // The settings taken from the config file, by key, with their "FILE:LINE": a value
    // found wrong only later (a font that does not load) is told where it was written.
    std::map<std::string, std::string, std::less<>> from_file;
};

// How a message names a setting: "FILE:LINE: font" when it came from the config file, else
// its option, "--font".
std::string setting_said(const Options& options, std::string_view key);

// How much parse_options checks: everything, or only each option's own value (for one line
// of a config file, whose key may need another line to make sense).
enum class OptionsCheck { whole, values_only };

// A bad command line; the message names the option and what is wrong with it.
using UsageError = options::UsageError;

// Which runs a key of the config file means something to (an option's `runs`). A headless
// run takes from the file only what changes its outputs, never what changes its game: it
// uses no record unless told on its command line, so that the same input file always gives
// the same dump.
enum RunKind : unsigned {
    live_run = 1,         // the window, the terminal, the browser
    headless_run = 2,     // --headless
    scores_list_run = 4,  // --scores-list
    submit_run = 8,       // --submit
};

// Every option of zemvo, in the order --print-config lists the config file's keys.
const std::vector<options::Option<Options>>& option_table();

// The headings of --help (and the manual's subsections), in their order.
const std::vector<std::string>& option_groups();

// Throws UsageError.
Options parse_options(const std::vector<std::string>& arguments,
                      OptionsCheck check = OptionsCheck::whole);
// A delay unit as --unit-us takes it (recording/delay_unit.hpp), in nanoseconds. Throws
// UsageError naming `option`.
std::uint64_t parse_unit(const std::string& option, const std::string& text);
// --help's first screen, or with `all` every option (--help-all).
std::string usage_text(bool all = false);
std::string version_text();

}  // namespace zemvo
