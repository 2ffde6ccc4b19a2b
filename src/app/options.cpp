// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>

#include "app/nearest_name.hpp"
#include "machine/video/video_format.hpp"
#include "zemvo_version.hpp"

namespace zemvo {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::uint64_t parse_count(const std::string& option, const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        throw UsageError(option + ": not a number: " + quoted(text));
    }
    return value;
}

// Microseconds with up to three decimals, held as nanoseconds.
std::uint64_t parse_unit(const std::string& option, const std::string& text) {
    const auto point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digits_only = [](const std::string& part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    // Checked as a whole, so that the message shows what was given, not a piece of it.
    if (fraction.size() > 3 || (whole.empty() && fraction.empty()) || !digits_only(whole) ||
        !digits_only(fraction)) {
        throw UsageError(option + ": not a length in microseconds: " + quoted(text));
    }
    fraction.resize(3, '0');
    constexpr std::uint64_t second_ns = 1000000000;
    std::uint64_t us = 0;
    if (!whole.empty() &&
        std::from_chars(whole.data(), whole.data() + whole.size(), us).ec != std::errc{}) {
        us = second_ns;  // digits enough to overflow the count: far more than a second
    }
    const std::uint64_t ns_part = parse_count(option, fraction);
    if (us > second_ns / 1000 || us * 1000 + ns_part > second_ns) {
        throw UsageError(option + ": more than a second per unit: " + quoted(text));
    }
    const std::uint64_t ns = us * 1000 + ns_part;
    if (ns == 0) {
        throw UsageError(option + ": must be more than 0: " + quoted(text));
    }
    return ns;
}

// --bind-fire and the like: the action named, or none.
std::optional<GameAction> bound_action(const std::string& option) {
    constexpr std::string_view prefix = "--bind-";
    if (option.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    for (const GameActionInfo& info : game_actions) {
        if (option.substr(prefix.size()) == info.name) {
            return info.action;
        }
    }
    return std::nullopt;
}

// The set --keys names with the --bind-ACTION lists over it; a key bound to two actions is
// refused, named by the last option given that binds one of them: the one that came later
// and took a key already taken.
KeyBindings bindings_of(const Options& options, OptionsCheck check) {
    try {
        KeyBindings bindings = KeyBindings::preset(options.keys, "--keys");
        std::optional<GameAction> last_given;
        for (const std::string& option : options.given) {
            if (const auto action = bound_action(option)) {
                last_given = action;
            }
        }
        for (const GameActionInfo& info : game_actions) {
            if (const auto& list = options.bind[static_cast<std::size_t>(info.action)]) {
                bindings.bind(info.action, *list, "--bind-" + std::string(info.name));
            }
        }
        if (check == OptionsCheck::whole) {
            if (const auto collision = bindings.collision(last_given)) {
                throw UsageError(collision_text(*collision, "--"));
            }
        }
        return bindings;
    } catch (const BindingError& error) {
        throw UsageError(error.what());
    }
}

// "; did you mean --palette?" for a slip of the fingers, from the options --help names.
std::string option_hint(const std::string& option) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        const std::string help = usage_text();
        for (std::size_t at = 0; (at = help.find("--", at)) != std::string::npos;) {
            const std::size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
            std::string name = help.substr(at, end - at);
            if (name.size() > 3 && name.back() != '-' &&
                std::find(found.begin(), found.end(), name) == found.end()) {
                found.push_back(std::move(name));
            }
            at = end;
        }
        for (const GameActionInfo& info : game_actions) {
            found.push_back("--bind-" + std::string(info.name));
        }
        return found;
    }();
    if (option.rfind("--", 0) != 0) {
        return "";
    }
    const std::vector<std::string_view> known(names.begin(), names.end());
    const auto near = nearest_name(option, known);
    return near ? "; did you mean " + *near + "?" : "";
}

}  // namespace

Options parse_options(const std::vector<std::string>& arguments, OptionsCheck check) {
    Options options;
    std::optional<FrontEndChoice> chosen;
    std::optional<std::string> other_than_scores;  // the first option but --scores(-list)
    std::optional<std::string> other_than_check;   // the first option but --check
    std::optional<std::string> other_than_submit;  // the first option but --submit
    auto choose = [&](FrontEndChoice choice, const std::string& option) {
        if (chosen && *chosen != choice) {
            throw UsageError(option + ": only one of --headless, --window and --tty");
        }
        chosen = choice;
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> attached;
        if (const auto equals = option.find('=');
            option.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        auto value = [&]() -> std::string {
            if (attached) {
                return *attached;
            }
            if (i + 1 >= arguments.size()) {
                throw UsageError(option + ": needs a value");
            }
            return arguments[++i];
        };
        // A file's name: an empty one names no file, and would only be found out later
        // under a stranger message.
        auto path = [&]() -> std::string {
            std::string given = value();
            if (given.empty()) {
                throw UsageError(option + ": the path is empty");
            }
            return given;
        };
        auto flag = [&]() {
            if (attached) {
                throw UsageError(option + ": takes no value");
            }
        };
        if (!other_than_scores && option != "--scores" && option != "--scores-list" &&
            option != "--config") {
            other_than_scores = option;
        }
        if (!other_than_check && option != "--check") {
            other_than_check = option;
        }
        if (!other_than_submit && option != "--submit" && option != "--server" &&
            option != "--config") {
            other_than_submit = option;
        }
        options.given.push_back(option);

        if (option == "--headless") {
            flag();
            choose(FrontEndChoice::headless, option);
        } else if (option == "--window") {
            flag();
            choose(FrontEndChoice::window, option);
        } else if (option == "--tty") {
            flag();
            choose(FrontEndChoice::terminal, option);
        } else if (option == "--until") {
            options.until = parse_count(option, value());
        } else if (option == "--input") {
            options.input = path();
        } else if (option == "--dump") {
            options.dump = path();
        } else if (option == "--scores") {
            options.scores = path();
        } else if (option == "--wav") {
            options.wav = path();
        } else if (option == "--screenshot") {
            options.screenshot = path();
        } else if (option == "--video") {
            options.video = path();
            if (!video_format_for(*options.video)) {
                throw UsageError(option +
                                 ": not a .webm, .mp4 or .gif file: " + quoted(*options.video));
            }
        } else if (option == "--video-scale") {
            const std::string text = value();
            const std::uint64_t scale = parse_count(option, text);
            if (scale < 1 || scale > max_video_scale) {
                throw UsageError(option + ": not a whole number from 1 to " +
                                 std::to_string(max_video_scale) + ": " + quoted(text));
            }
            options.video_scale = static_cast<std::uint32_t>(scale);
        } else if (option == "--video-lossless") {
            flag();
            options.video_lossless = true;
        } else if (option == "--scores-list") {
            flag();
            options.scores_list = true;
        } else if (option == "--unit-us") {
            options.unit_ns = parse_unit(option, value());
        } else if (option == "--font") {
            options.font = path();
        } else if (option == "--scale") {
            const std::string how = value();
            if (how == "fit") {
                options.scale = ScaleChoice::fit;
            } else if (how == "integer") {
                options.scale = ScaleChoice::integer;
            } else {
                throw UsageError(option + ": not fit or integer: " + quoted(how));
            }
        } else if (option == "--mute") {
            flag();
            options.mute = true;
        } else if (option == "--hold-free") {
            flag();
            options.hold_free = true;
        } else if (option == "--palette") {
            const std::string name = value();
            const auto palette = palette_named(name);
            if (!palette) {
                throw UsageError(
                    option +
                    ": not pc, colour-blind, high-contrast, green or amber: " + quoted(name));
            }
            options.look.palette = *palette;
        } else if (option == "--blink") {
            const std::string how = value();
            if (how == "blink") {
                options.look.blink = BlinkChoice::blink;
            } else if (how == "bright") {
                options.look.blink = BlinkChoice::bright;
            } else {
                throw UsageError(option + ": not blink or bright: " + quoted(how));
            }
        } else if (option == "--calm-flashing") {
            flag();
            options.look.calm_flashing = true;
        } else if (option == "--crt") {
            flag();
            options.look.crt = true;
        } else if (option == "--volume") {
            const std::string given = value();
            const std::uint64_t volume = parse_count(option, given);
            if (volume > 100) {
                throw UsageError(option + ": not from 0 to 100: " + quoted(given));
            }
            options.volume = static_cast<int>(volume);
        } else if (option == "--speaker") {
            const std::string name = value();
            const auto model = speaker_model_named(name);
            if (!model) {
                throw UsageError(option + ": not soft or raw: " + quoted(name));
            }
            options.speaker = *model;
        } else if (option == "--record") {
            options.record = path();
        } else if (option == "--replay") {
            options.replay = path();
        } else if (option == "--check") {
            options.check = path();
        } else if (option == "--submit") {
            // A URL first names the server; a file alone goes to --server's.
            const std::string first = path();
            const bool url = first.rfind("http://", 0) == 0 || first.rfind("https://", 0) == 0;
            if (url && !attached && i + 1 < arguments.size() && !arguments[i + 1].empty()) {
                options.submit_url = first;
                options.submit_file = arguments[++i];
            } else if (url) {
                throw UsageError(option + ": needs a recording's FILE after the server's URL");
            } else {
                options.submit_file = first;
            }
        } else if (option == "--server") {
            options.server = value();
        } else if (option == "--config") {
            options.config = path();
        } else if (option == "--print-config") {
            flag();
            options.print_config = true;
        } else if (option == "--keys") {
            options.keys = value();
        } else if (const auto action = bound_action(option)) {
            options.bind[static_cast<std::size_t>(*action)] = value();
        } else if (option == "--help" || option == "-h") {
            flag();
            options.help = true;
        } else if (option == "--version") {
            flag();
            options.version = true;
        } else {
            throw UsageError(option + ": unknown option" + option_hint(option));
        }
    }
    if (options.help || options.version) {
        return options;
    }
    options.bindings = bindings_of(options, check);
    if (check == OptionsCheck::values_only) {
        return options;
    }
    if (options.submit_file) {
        if (other_than_submit) {
            throw UsageError(*other_than_submit + ": not with --submit");
        }
        return options;
    }
    if (options.check) {
        // A recording replayed on its own: nothing else of a run means anything to it.
        if (other_than_check) {
            throw UsageError(*other_than_check + ": not with --check");
        }
        return options;
    }
    if (options.scores_list) {
        // A look at the record and nothing else: of the other options only --scores means
        // anything to it.
        if (other_than_scores) {
            throw UsageError(*other_than_scores + ": not with --scores-list");
        }
        return options;
    }
    options.front_end = chosen.value_or(FrontEndChoice::automatic);

    const bool headless = options.front_end == FrontEndChoice::headless;
    if (headless && !options.until) {
        throw UsageError("--headless: needs --until T, the clock at which the run stops");
    }
    auto headless_only = [&](bool given, const char* name) {
        if (given && !headless) {
            throw UsageError(std::string(name) + ": only with --headless");
        }
    };
    headless_only(options.until.has_value(), "--until");
    headless_only(options.input.has_value(), "--input");
    if (!headless && options.dump && *options.dump == "-") {
        // Standard output is where the terminal draws the game.
        throw UsageError("--dump: - (standard output) only with --headless");
    }
    headless_only(options.wav.has_value(), "--wav");
    headless_only(options.screenshot.has_value(), "--screenshot");
    headless_only(options.video.has_value(), "--video");
    if (!options.video && (options.video_scale || options.video_lossless)) {
        throw UsageError(
            std::string(options.video_lossless ? "--video-lossless" : "--video-scale") +
            ": only with --video");
    }
    auto interactive_only = [&](bool given, const char* name) {
        if (given && headless) {
            throw UsageError(std::string(name) + ": not with --headless");
        }
    };
    if (options.video && options.look.crt) {
        // The tube's scanlines are drawn for a screen's own lines: scaled into a video's
        // they would only shimmer.
        throw UsageError("--crt: not drawn in a video (--screenshot draws it)");
    }
    interactive_only(options.replay.has_value(), "--replay");
    interactive_only(options.font.has_value(), "--font");
    interactive_only(options.hold_free, "--hold-free");
    if (options.mute && headless) {
        throw UsageError("--mute: not with --headless, which plays no sound (--wav writes it)");
    }
    return options;
}

std::string usage_text() {
    return R"(Usage: zemvo [OPTION]...
Play Zemvo, the mould-fighting arcade game, in a window or a terminal, or run it headless.

Front ends (the default is a window when a display answers, else the terminal):
      --window           play in a window
      --tty              play in the terminal
      --headless         run without display, keyboard or sound, as fast as possible

Play:
      --scores FILE      keep the high-score record in FILE
                         (default: $XDG_DATA_HOME/zemvo/scores, or
                         ~/.local/share/zemvo/scores; headless runs use none unless told)
      --unit-us N        real length of one delay unit in microseconds (default 25)
      --font FILE        a PSF1 or PSF2 console font (gzip allowed) instead of the built-in
      --scale fit|integer
                         the window's picture: fit fills the window at 4:3 (the default),
                         integer keeps whole multiples of the page's lines
      --mute             no sound (until the mute chord turns it on)
      --hold-free        move without holding keys: a press of a direction moves that
                         way until it or the opposite is pressed again; another direction
                         changes course, two at once go diagonally (let go at every
                         prompt and at the pause)
      --record FILE      write the session's keys to FILE as a recording (an input
                         file with its header, check lines and results); replaces only
                         an earlier recording or an empty file
      --replay FILE      watch a recording, with its controls (not with --record):
                         Space or P pause, . one tick, Up/Down the speed (1/4x to
                         64x, then as fast as possible), Left/Right 10 s back/on,
                         Home/End, D the next death, N the next name entry, a click
                         on the window's timeline; after its last key the
                         terminal's keyboard plays on
      --dump FILE        at the end, write the final state as JSON to FILE (as a
                         headless replay of the recording would)

Looks and sound (the front ends' own: the game, its records and recordings never change):
      --palette pc|colour-blind|high-contrast|green|amber
                         the colours: the PC's (the default), a set whose pieces stay
                         apart under every common colour blindness, high contrast, or a
                         green or amber monochrome monitor (also for --screenshot)
      --blink blink|bright
                         blinking characters blink (the default), or show a bright
                         background instead, as the VGA's intensity mode
      --calm-flashing    no cell changes colour more than three times a second while its
                         character stays (the title's logo, blinking); pieces that move
                         still show at once
      --crt              scanlines and a soft glow, as a tube showed the game (the window,
                         the browser and --screenshot)
      --volume N         the speaker's volume, 0 to 100 (default 100)
      --speaker soft|raw the speaker as a small cone sounds (soft, the default), or the
                         exact square wave (raw); --wav writes the exact square unless
                         --speaker or --volume is given

Headless:
      --until T          stop once the clock of delay units reaches T (required)
      --input FILE       deliver the scan bytes of an input file at their clocks
      --dump FILE|-      write the final state as JSON to FILE, or - for standard output
      --wav FILE         write the speaker as 48 kHz mono 16-bit PCM
      --screenshot FILE.png
                         write the page at the stop as a PNG picture, drawn as the
                         window draws it
      --record FILE      write the run's keys to FILE as a recording, as live play does
                         (a plain input file made into one, with its checks)
      --video FILE.webm|FILE.mp4|FILE.gif
                         write the run as a video by the file's extension: WebM (VP9,
                         Opus), MP4 (H.264, AAC) or GIF; 60 pictures a second of game
                         time (GIF 50), drawn as the window draws the page (--palette,
                         --blink and --calm-flashing as given; not --crt), with the
                         speaker's sound; progress on a terminal
      --video-scale N    the video 400N x 300N square pixels, the page at 4:3 drawn sharp
                         (1 to 8; default 4: 1600 x 1200, 5 x 3 pixels a page pixel)
      --video-lossless   the pictures exactly as drawn: VP9 or H.264 in RGB without loss,
                         for editing (by default colour is at half resolution, 4:2:0,
                         which every player and site takes)

      --check FILE       replay the recording FILE headless, as fast as possible, and
                         print each game's scores and names; exit 0 when every check
                         line matches, 1 when one fails (its clock is told), 2 when
                         FILE is unreadable, malformed or of a newer format
      --submit [URL] FILE
                         send the recording FILE to the score server at URL (http:// or
                         https://; default --server's), wait for its replay and tell
                         each game it entered; exit 0 verified, 1 rejected or
                         unreachable, 2 refused
      --server URL       the score server --submit sends to (the config file's
                         "server" key)
Settings (each can be a line of the config file: the option without --, "key = value";
the command line goes over the file):
      --config FILE      read the settings from FILE (default:
                         $XDG_CONFIG_HOME/zemvo/zemvo.conf, or ~/.config/zemvo/zemvo.conf;
                         that one may be missing)
      --print-config     print the settings in force in the file's syntax, each with
                         where it came from (default, FILE:LINE, command line), and exit
      --keys pc|wasd|keypad
                         the set of keys for the game's actions (default pc)
      --bind-ACTION KEY[,KEY]...
                         the keys (and pad:BUTTON controller buttons) of one action, over
                         the set: ACTION is up, down, left, right, fire,
                         turn-counter-clockwise, turn-clockwise, auto-fire or pause; keys are
                         named as in input files (Up, Space, Q, F1, Home...)

      --scores-list      print the top ten of the record (at --scores FILE or the
                         usual place) and exit
      --help             show this help and exit
      --version          show the version and exit

In the window, Ctrl+Q or Ctrl+C quits as closing it does (a name not yet confirmed
is not saved); in the terminal, Ctrl+C. Ctrl+M turns the sound off and on in the
window, Ctrl+S in the terminal.

Exit status: 0 done, 1 a runtime failure, 2 bad usage or bad input.
)";
}

std::string setting_said(const Options& options, std::string_view key) {
    if (const auto found = options.from_file.find(key); found != options.from_file.end()) {
        return found->second + ": " + std::string(key);
    }
    return "--" + std::string(key);
}

std::string version_text() { return std::string("zemvo ") + ZEMVO_VERSION + "\n"; }

}  // namespace zemvo
