// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/nearest_name.hpp"

namespace zemvo {

namespace {

// Which runs a setting of the file means something to. A headless run takes from the file
// only what changes its outputs, never what changes its game: it uses no record unless told
// on its command line, so that the same input file always gives the same dump.
enum Scope : unsigned {
    live = 1,         // the window, the terminal, the browser
    headless = 2,     // --headless
    scores_list = 4,  // --scores-list
    submit = 8,       // --submit
};

enum class Kind {
    value,      // key = VALUE is --key VALUE
    flag,       // key = true is --key; key = false gives nothing
    front_end,  // front-end = window is --window (auto: none)
};

// One setting: the key (its option without "--"), what it takes, what it sets, where it
// applies, and its value in force as the file would say it (nullopt: not set, `unset` then
// says what is used instead).
struct Setting {
    std::string key;
    std::string_view takes;
    std::string_view help;
    Kind kind;
    unsigned scope;
    std::function<std::optional<std::string>(const Options&)> shown;
    std::string_view unset = "";
};

std::string unit_text(std::uint64_t unit_ns) {
    std::string text = std::to_string(unit_ns / 1000);
    if (const std::uint64_t ns = unit_ns % 1000; ns != 0) {
        std::string fraction = std::to_string(1000 + ns).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

std::string front_end_text(FrontEndChoice choice) {
    switch (choice) {
    case FrontEndChoice::window:
        return "window";
    case FrontEndChoice::terminal:
        return "tty";
    case FrontEndChoice::headless:
        return "headless";
    case FrontEndChoice::automatic:
        break;
    }
    return "auto";
}

// Every setting of the file. A new option becomes a key with one line here: its key, what
// it takes, a few words, its kind, the runs it applies to, and how its value is shown.
const std::vector<Setting>& settings_table() {
    static const std::vector<Setting> table = [] {
        using O = const Options&;
        std::vector<Setting> settings{
            {"front-end", "auto|window|tty",
             "where to play (auto: a window when a display answers)", Kind::front_end, live,
             [](O o) { return front_end_text(o.front_end); }},
            {"unit-us", "N", "the real length of one delay unit, in microseconds", Kind::value,
             live, [](O o) { return unit_text(o.unit_ns); }},
            {"mute", "true|false", "no sound", Kind::flag, live,
             [](O o) { return std::string(o.mute ? "true" : "false"); }},
            {"hold-free", "true|false", "move without holding keys: a press moves, another stops",
             Kind::flag, live, [](O o) { return std::string(o.hold_free ? "true" : "false"); }},
            {"font", "FILE", "a PSF1 or PSF2 console font instead of the built-in", Kind::value,
             live, [](O o) { return o.font; }, "the built-in font"},
            {"scale", "fit|integer", "how the window's picture takes the window", Kind::value, live,
             [](O o) { return std::string(o.scale == ScaleChoice::fit ? "fit" : "integer"); }},
            {"scores", "FILE", "where the high-score record is kept", Kind::value,
             live | scores_list, [](O o) { return o.scores; },
             "$XDG_DATA_HOME/zemvo/scores (~/.local/share/zemvo/scores)"},
            {"server", "URL", "the score server zemvo --submit sends to", Kind::value, submit,
             [](O o) { return o.server; }},
            {"keys", "pc|wasd|keypad", "the set of key bindings the bind- keys change", Kind::value,
             live, [](O o) { return o.keys; }},
            {"palette", "pc|colour-blind|high-contrast|green|amber", "the colours", Kind::value,
             live, [](O o) { return std::string(palette_name(o.look.palette)); }},
            {"blink", "blink|bright", "blinking characters blink, or show a bright background",
             Kind::value, live,
             [](O o) {
                 return std::string(o.look.blink == BlinkChoice::blink ? "blink" : "bright");
             }},
            {"calm-flashing", "true|false", "no cell flashes more than three times a second",
             Kind::flag, live,
             [](O o) { return std::string(o.look.calm_flashing ? "true" : "false"); }},
            {"crt", "true|false", "scanlines and a soft glow", Kind::flag, live,
             [](O o) { return std::string(o.look.crt ? "true" : "false"); }},
            {"volume", "0-100", "the speaker's volume", Kind::value, live,
             [](O o) -> std::optional<std::string> {
                 return o.volume ? std::optional(std::to_string(*o.volume)) : std::nullopt;
             },
             "100"},
            {"speaker", "soft|raw", "the speaker as a small cone sounds, or the exact square",
             Kind::value, live,
             [](O o) -> std::optional<std::string> {
                 return o.speaker ? std::optional(std::string(speaker_model_name(*o.speaker)))
                                  : std::nullopt;
             },
             "soft"},
        };
        for (const GameActionInfo& info : game_actions) {
            const auto at = static_cast<std::size_t>(info.action);
            settings.push_back({"bind-" + std::string(info.name), "KEY[, KEY]...", info.words,
                                Kind::value, live,
                                [at](O o) { return o.bindings.text(game_actions[at].action); }});
        }
        return settings;
    }();
    return table;
}

const Setting* setting_named(std::string_view key) {
    for (const Setting& setting : settings_table()) {
        if (setting.key == key) {
            return &setting;
        }
    }
    return nullptr;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The options a line of the file stands for. Throws UsageError, in the option's words.
std::vector<std::string> arguments_of(const Setting& setting, const std::string& value) {
    const std::string option = "--" + setting.key;
    switch (setting.kind) {
    case Kind::value:
        return {option, value};
    case Kind::flag:
        if (value == "true") {
            return {option};
        }
        if (value == "false") {
            return {};
        }
        throw UsageError(option + ": not true or false: " + in_quotes(value));
    case Kind::front_end:
        if (value == "auto") {
            return {};
        }
        // Not headless: a run without a display is asked for on its command line.
        if (value == "window" || value == "tty") {
            return {"--" + value};
        }
        throw UsageError(option + ": not auto, window or tty: " + in_quotes(value));
    }
    return {};
}

// Does the command line set this setting itself?
bool given_on_command_line(const Setting& setting, const Options& command_line) {
    for (const std::string& option : command_line.given) {
        if (setting.kind == Kind::front_end
                ? (option == "--window" || option == "--tty" || option == "--headless")
                : option == "--" + setting.key) {
            return true;
        }
    }
    return false;
}

// An option's message in the file's words: "--unit-us: ..." becomes "unit-us: ...".
std::string in_file_words(std::string message) {
    for (std::size_t at = 0; (at = message.find("--", at)) != std::string::npos;) {
        message.erase(at, 2);
    }
    return message;
}

unsigned scope_of(const Options& command_line) {
    if (command_line.check) {
        return 0;  // a recording replayed on its own takes nothing from the file
    }
    if (command_line.submit_file) {
        return submit;  // a recording sent to a server takes only the server
    }
    if (command_line.scores_list) {
        return scores_list;
    }
    return command_line.front_end == FrontEndChoice::headless ? headless : live;
}

std::string home_config() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        return std::string(config) + "/zemvo/zemvo.conf";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.config/zemvo/zemvo.conf";
    }
    return {};
}

// The file's text; nullopt when it is missing and `may_be_missing`. Throws SettingsError.
std::optional<std::string> file_text(const std::string& path, bool may_be_missing) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw SettingsError(path + ": a folder, not a config file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int why = errno;
        if (why == ENOENT && may_be_missing) {
            return std::nullopt;
        }
        throw SettingsError(path + ": cannot read the config file: " + std::strerror(why));
    }
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
        throw SettingsError(path + ": cannot read the config file");
    }
    return text;
}

// Runs `parse`; a refusal that only the lines together make (a key bound twice) is told at
// the line of the setting it names, when that is the file's.
void blamed_on_lines(const std::function<void()>& parse,
                     const std::map<std::string, int, std::less<>>& line_of,
                     const std::string& file_name) {
    try {
        parse();
    } catch (const UsageError& error) {
        const std::string message = error.what();
        const auto colon = message.find(':');
        if (message.rfind("--", 0) == 0 && colon != std::string::npos) {
            if (const auto found = line_of.find(message.substr(2, colon - 2));
                found != line_of.end()) {
                throw SettingsError(file_name + ":" + std::to_string(found->second) + ": " +
                                    in_file_words(message));
            }
        }
        throw;
    }
}

Settings layered(const std::vector<std::string>& arguments, const Options& command_line,
                 const std::vector<SettingsLine>& lines, const std::string& file_name) {
    Settings settings;
    settings.file = file_name;
    std::vector<std::string> whole_file;
    std::map<std::string, int, std::less<>> line_of;
    for (const SettingsLine& line : lines) {
        const std::vector<std::string> more = arguments_of(*setting_named(line.key), line.value);
        whole_file.insert(whole_file.end(), more.begin(), more.end());
        line_of[line.key] = line.line;
    }
    // The file in itself, whatever the run takes of it: two of its keys bound to one action
    // are refused in a headless run too.
    blamed_on_lines([&] { (void)parse_options(whole_file); }, line_of, file_name);
    const unsigned scope = scope_of(command_line);
    std::vector<std::string> merged;
    std::map<std::string, int, std::less<>> used_line_of;
    for (const SettingsLine& line : lines) {
        const Setting& setting = *setting_named(line.key);
        if ((setting.scope & scope) == 0 || given_on_command_line(setting, command_line)) {
            continue;
        }
        const std::vector<std::string> more = arguments_of(setting, line.value);
        merged.insert(merged.end(), more.begin(), more.end());
        used_line_of[line.key] = line.line;
        settings.sources[line.key] = file_name + ":" + std::to_string(line.line);
    }
    for (const Setting& setting : settings_table()) {
        if (given_on_command_line(setting, command_line)) {
            settings.sources[setting.key] = "the command line";
        }
    }
    merged.insert(merged.end(), arguments.begin(), arguments.end());
    blamed_on_lines([&] { settings.options = parse_options(merged); }, used_line_of, file_name);
    for (const auto& [key, line] : used_line_of) {
        settings.options.from_file[key] = file_name + ":" + std::to_string(line);
    }
    return settings;
}

}  // namespace

std::vector<SettingsLine> read_settings_text(std::string_view text, const std::string& name) {
    std::vector<SettingsLine> lines;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#') {
            continue;
        }
        const std::string where = name + ":" + std::to_string(number) + ": ";
        const auto equals = content.find('=');
        const std::string key(trimmed(content.substr(0, equals)));
        if (equals == std::string_view::npos || key.empty()) {
            throw SettingsError(where + "not a \"key = value\" line: " + in_quotes(content));
        }
        const Setting* setting = setting_named(key);
        if (setting == nullptr) {
            std::string hint;
            std::string dashed = key;
            std::replace(dashed.begin(), dashed.end(), '_', '-');
            if (key.rfind("--", 0) == 0 && setting_named(key.substr(2)) != nullptr) {
                hint = " (a key is its option without the --: " + key.substr(2) + ")";
            } else if (dashed != key && setting_named(dashed) != nullptr) {
                hint = " (did you mean " + dashed + "?)";
            } else if (const auto near = nearest_name(dashed, settings_keys())) {
                hint = " (did you mean " + *near + "?)";
            }
            std::string message = where + "unknown key " + in_quotes(key);
            message += hint;
            throw SettingsError(message);
        }
        for (const SettingsLine& before : lines) {
            if (before.key == key) {
                throw SettingsError(where + key + ": given twice (first on line " +
                                    std::to_string(before.line) + ")");
            }
        }
        SettingsLine taken{key, std::string(trimmed(content.substr(equals + 1))), number};
        try {
            (void)parse_options(arguments_of(*setting, taken.value), OptionsCheck::values_only);
        } catch (const UsageError& error) {
            throw SettingsError(where + in_file_words(error.what()));
        }
        lines.push_back(std::move(taken));
    }
    return lines;
}

std::string default_config_path() { return home_config(); }

Settings load_settings(const std::vector<std::string>& arguments) {
    const Options command_line = parse_options(arguments);
    if (command_line.help || command_line.version) {
        Settings settings;
        settings.options = command_line;
        return settings;
    }
    const bool named = command_line.config.has_value();
    const std::string path = named ? *command_line.config : home_config();
    std::optional<std::string> text;
    if (!path.empty()) {
        text = file_text(path, !named);
    }
    if (!text) {
        return layered(arguments, command_line, {}, "");
    }
    return layered(arguments, command_line, read_settings_text(*text, path), path);
}

Settings load_settings(const std::vector<std::string>& arguments, std::string_view file_text,
                       const std::string& file_name) {
    const Options command_line = parse_options(arguments);
    return layered(arguments, command_line, read_settings_text(file_text, file_name), file_name);
}

void print_settings(const Settings& settings, std::ostream& out) {
    out << "# The settings in force, in the syntax of zemvo.conf"
        << (settings.file.empty() ? "" : " (read: " + settings.file + ")") << ".\n"
        << "# Above each, where it comes from: the default, FILE:LINE or the command line.\n";
    for (const Setting& setting : settings_table()) {
        const auto source = settings.sources.find(setting.key);
        std::string from = source != settings.sources.end() ? source->second : "default";
        if (from == "default" && setting.key.rfind("bind-", 0) == 0) {
            const auto keys = settings.sources.find("keys");
            from = "keys = " + settings.options.keys +
                   (keys != settings.sources.end() ? " (" + keys->second + ")" : "");
        }
        out << "\n# " << from << ": " << setting.help << " (" << setting.takes << ")\n";
        const std::optional<std::string> value = setting.shown(settings.options);
        if (setting.kind == Kind::front_end && value == "headless") {
            // A file asks for no headless runs: a comment, so the output stays a good file.
            out << "# " << setting.key << " = headless (--headless: the command line only)\n";
        } else if (value) {
            out << setting.key << " = " << *value << '\n';
        } else {
            out << "# " << setting.key << " = (not set: " << setting.unset << ")\n";
        }
    }
}

std::vector<std::string_view> settings_keys() {
    std::vector<std::string_view> keys;
    for (const Setting& setting : settings_table()) {
        keys.push_back(setting.key);
    }
    return keys;
}

}  // namespace zemvo
