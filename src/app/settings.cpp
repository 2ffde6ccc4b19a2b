// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "options/nearest_name.hpp"
#include "recording/input_file.hpp"

namespace zemvo {

namespace {

using Option = options::Option<Options>;

// Null stands for a key the table does not have, which unknown_key tests for. The callers that
// build arguments from a line dereference the result at once, so a line must have passed
// read_settings_text before it reaches layered.
const Option* setting_named(std::string_view key) {
    return options::key_named(option_table(), key);
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The options a line of the file stands for. Throws UsageError, in the option's words.
std::vector<std::string> arguments_of(const Option& setting, const std::string& value) {
    // This comes before the general rule because such a setting turns its value into arguments
    // itself, and they need not carry the setting's own name.
    if (setting.as_options) {
        return setting.as_options(value);
    }
    const std::string option = "--" + setting.name;
    if (setting.value.empty()) {
        // A switch takes no argument: true becomes the bare option, while false adds nothing and
        // so leaves the switch as the parser has it by default.
        return value == "true" ? std::vector<std::string>{option} : std::vector<std::string>{};
    }
    // Option and value stay two separate arguments, so a value with spaces or an equals sign in it
    // reaches the parser whole.
    return {option, value};
}

// Does the command line set this setting itself?
bool given_on_command_line(const Option& setting, const Options& command_line) {
    for (const std::string& option : command_line.given) {
        // A setting that stands for other options is matched by their names alone, never by its
        // own. One of them on the command line is enough for layered to drop the whole line of the
        // file.
        if (setting.stands_for.empty()) {
            if (option == "--" + setting.name) {
                return true;
            }
            continue;
        }
        for (const std::string& name : setting.stands_for) {
            if (option == "--" + name) {
                return true;
            }
        }
    }
    return false;
}

// An option's message in the file's words: "--unit-us: ..." becomes "unit-us: ...".
std::string in_file_words(std::string message) {
    // The position is not moved on after an erase, because the text behind the dashes has slid
    // down to it. "--a: not with --b" becomes "a: not with b".
    for (std::size_t at = 0; (at = message.find("--", at)) != std::string::npos;) {
        message.erase(at, 2);
    }
    return message;
}

std::string unknown_key(std::string_view key) {
    std::string message = "unknown key " + in_quotes(key);
    std::string dashed(key);
    // Catches underscores written for dashes: unit_us is looked up as unit-us. The dashed form
    // also serves the nearest-name search below.
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    if (key.rfind("--", 0) == 0 && setting_named(key.substr(2)) != nullptr) {
        message += " (a key is its option without the --: " + std::string(key.substr(2)) + ")";
    } else if (dashed != key && setting_named(dashed) != nullptr) {
        message += " (did you mean " + dashed + "?)";
    } else {
        // Only names that the file accepts are offered, so the hint never sends the player to an
        // option that is refused there as well. When nothing is near enough, the message ends
        // without a hint.
        std::vector<std::string_view> keys;
        for (const Option& option : option_table()) {
            if (option.config_key) {
                keys.emplace_back(option.name);
            }
        }
        if (const auto near = nearest_name(dashed, keys)) {
            message += " (did you mean " + *near + "?)";
        }
    }
    return message;
}

// zemvo.conf: a "#" only starts a comment at the start of a line (a value may hold one), a
// key is given once, and a value is refused in its option's words without the dashes.
const options::ConfigSyntax& syntax() {
    // Built on the first call and shared from then on. An option that exists only for the command
    // line goes through unknown_key too, so the file's reader is told of it in the same way as of
    // a name that does not exist.
    static const options::ConfigSyntax zemvo_conf{
        .max_line_bytes = max_input_line_bytes,
        .comments_after_values = false,
        .given_twice =
            [](std::string_view key, int first) {
                return std::string(key) + ": given twice (first on line " + std::to_string(first) +
                       ")";
            },
        .not_key_value =
            [](std::string_view line) { return "not a \"key = value\" line: " + in_quotes(line); },
        .unknown_key = unknown_key,
        .command_line_only = unknown_key,
        .not_true_or_false =
            [](std::string_view key, std::string_view value) {
                return std::string(key) + ": not true or false: " + in_quotes(value);
            },
        .cannot_read =
            [](const std::string& path, const std::string& why) {
                return path + ": cannot read the config file" + (why.empty() ? "" : ": " + why);
            },
        .refused = [](const std::string& path,
                      const std::string& what) { return path + ": " + what; },
    };
    return zemvo_conf;
}

// Gives the bits that layered tests against a setting's runs; 0 matches no setting, so every line
// of the file is passed over. The order of the tests decides when several options are given: check
// comes before submit_file, that before scores_list, and the front end counts only when none of
// them is set.
unsigned scope_of(const Options& command_line) {
    if (command_line.check) {
        return 0;  // a recording replayed on its own takes nothing from the file
    }
    if (command_line.submit_file) {
        return submit_run;  // a recording sent to a server takes only the server
    }
    if (command_line.scores_list) {
        return scores_list_run;
    }
    return command_line.front_end == FrontEndChoice::headless ? headless_run : live_run;
}

std::string home_config() {
    // Only an absolute path counts here; a relative or empty value falls through to HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        return std::string(config) + "/zemvo/zemvo.conf";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.config/zemvo/zemvo.conf";
    }
    // The empty path tells load_settings to go on without a file.
    return {};
}

// Runs `parse`; a refusal that only the lines together make (a key bound twice) is told at
// the line of the setting it names, when that is the file's.
void blamed_on_lines(const std::function<void()>& parse,
                     const std::map<std::string, int, std::less<>>& line_of,
                     const std::string& file_name) {
    try {
        parse();
    } catch (const UsageError& error) {
        // The setting's name is what lies between the leading dashes and the first colon: in
        // "--unit-us: ..." the colon is at 9, and 7 characters from position 2 give "unit-us".
        const std::string message = error.what();
        const auto colon = message.find(':');
        if (message.rfind("--", 0) == 0 && colon != std::string::npos) {
            if (const auto found = line_of.find(message.substr(2, colon - 2));
                found != line_of.end()) {
                throw SettingsError(file_name + ":" + std::to_string(found->second) + ": " +
                                    in_file_words(message));
            }
        }
        // No line in the map goes by that name, as when the option was typed on the command line,
        // so the UsageError goes on unchanged.
        throw;
    }
}

// Parses twice: first the file's lines alone, to find conflicts among them, then the lines this
// run takes together with the arguments. Only the second result is kept. The lines must already be
// checked, since their keys are looked up without a test for null.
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
        const Option& setting = *setting_named(line.key);
        // A line is used only if its setting applies to this kind of run and the command line does
        // not give it. A skipped line also gets no entry in sources or used_line_of.
        if ((setting.runs & scope) == 0 || given_on_command_line(setting, command_line)) {
            continue;
        }
        const std::vector<std::string> more = arguments_of(setting, line.value);
        merged.insert(merged.end(), more.begin(), more.end());
        used_line_of[line.key] = line.line;
        settings.sources[line.key] = file_name + ":" + std::to_string(line.line);
    }
    // This cannot overwrite a FILE:LINE source, because the loop above skipped each setting the
    // command line gives.
    for (const Option& setting : option_table()) {
        if (setting.config_key && given_on_command_line(setting, command_line)) {
            settings.sources[setting.name] = "the command line";
        }
    }
    merged.insert(merged.end(), arguments.begin(), arguments.end());
    // Takes used_line_of, not line_of: a message about a setting whose line was skipped must not
    // be blamed on the file, as its value came from elsewhere.
    blamed_on_lines([&] { settings.options = parse_options(merged); }, used_line_of, file_name);
    // Has to follow the parse, which replaces the whole of settings.options and would wipe entries
    // made earlier.
    for (const auto& [key, line] : used_line_of) {
        settings.options.from_file[key] = file_name + ":" + std::to_string(line);
    }
    return settings;
}

}  // namespace

std::vector<SettingsLine> read_settings_text(std::string_view text, const std::string& name) {
    return options::read_config_text(
        text, name, syntax(),
        [](std::string_view key) { return options::key_kind(option_table(), key); },
        [](const SettingsLine& line) {
            // Each line is tried on its own, for its value only; what lines do to each other is
            // left to layered, which sees them together.
            try {
                (void)parse_options(arguments_of(*setting_named(line.key), line.value),
                                    OptionsCheck::values_only);
            } catch (const UsageError& error) {
                throw UsageError(in_file_words(error.what()));
            }
        });
}

std::string default_config_path() { return home_config(); }

Settings load_settings(const std::vector<std::string>& arguments) {
    // The arguments are parsed alone first, because they name the config file and decide which of
    // its settings the run takes.
    const Options command_line = parse_options(arguments);
    // Help and version return before any file is opened, so a broken config file cannot keep them
    // from being shown.
    if (command_line.help || command_line.help_all || command_line.version) {
        Settings settings;
        settings.options = command_line;
        return settings;
    }
    const bool named = command_line.config.has_value();
    const std::string path = named ? *command_line.config : home_config();
    std::optional<std::string> text;
    if (!path.empty()) {
        // The second argument lets the file be missing, which holds only for the usual place and
        // not for a path given with --config.
        text = options::config_file_text(path, !named, syntax());
    }
    // No text means no file was read, and settings.file stays empty. A file that is there but
    // empty goes on below and is still named.
    if (!text) {
        return layered(arguments, command_line, {}, "");
    }
    return layered(arguments, command_line, read_settings_text(*text, path), path);
}

// Neither --config nor the home directory is looked at here: the given text is the file, and
// file_name serves only for messages and sources.
Settings load_settings(const std::vector<std::string>& arguments, std::string_view file_text,
                       const std::string& file_name) {
    const Options command_line = parse_options(arguments);
    return layered(arguments, command_line, read_settings_text(file_text, file_name), file_name);
}

void print_settings(const Settings& settings, std::ostream& out) {
    out << "# The settings in force, in the syntax of zemvo.conf"
        << (settings.file.empty() ? "" : " (read: " + settings.file + ")") << ".\n"
        << "# Above each, where it comes from: the default, FILE:LINE or the command line.\n";
    for (const Option& setting : option_table()) {
        if (!setting.config_key) {
            continue;
        }
        const auto source = settings.sources.find(setting.name);
        std::string from = source != settings.sources.end() ? source->second : "default";
        // A key with no source of its own takes its value from the chosen set, so the comment
        // names that set, and after it in brackets the place where keys was given, if it was.
        if (from == "default" && !setting.family.empty()) {
            // A key of the set --keys names, unless a line of its own changed it.
            const auto keys = settings.sources.find("keys");
            from = "keys = " + settings.options.keys +
                   (keys != settings.sources.end() ? " (" + keys->second + ")" : "");
        }
        const std::optional<std::string> value = setting.shown(settings.options);
        // An empty optional is not equal to "headless", so a setting with no value to show goes on
        // to print_setting, which gets its unset text.
        if (setting.file_only && value == "headless") {
            // A file asks for no headless runs: a comment, so the output stays a good file.
            out << "\n# " << from << ": " << setting.help << " ("
                << options::file_value_text(setting) << ")\n"
                << "# " << setting.name << " = headless (--headless: the command line only)\n";
            continue;
        }
        options::print_setting(out, from, setting.help, options::file_value_text(setting),
                               setting.name, value, setting.unset);
    }
}

// Names come in the table's order and are views of the table's own strings, not copies.
std::vector<std::string_view> settings_keys() {
    std::vector<std::string_view> keys;
    for (const Option& setting : option_table()) {
        if (setting.config_key) {
            keys.push_back(setting.name);
        }
    }
    return keys;
}

}  // namespace zemvo
