// SPDX-License-Identifier: GPL-2.0-or-later
// One declaration per option. A program lists its options once, in a table of Option
// entries; from that table come its command line's parsing, its --help, its config file's
// keys and what --print-config shows. Each program keeps its own table and its own words
// for the refusals (zemvo says "--x: unknown option", zemvo-server "unknown option --x"), so
// that what a user already knows of either stays as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zemvo::options {

// A bad command line or config line; the message names the option and what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `pattern` with each "{}" replaced by `text`: the programs' words for the refusals.
inline std::string filled(std::string_view pattern, std::string_view text) {
    std::string result;
    for (std::size_t at = 0;;) {
        const std::size_t mark = pattern.find("{}", at);
        result.append(pattern.substr(at, mark - at));
        if (mark == std::string_view::npos) {
            return result;
        }
        result.append(text);
        at = mark + 2;
    }
}

// One option as it was given on the command line, handed to its entry's `set`.
class Argument {
public:
    Argument(const std::vector<std::string>& arguments, std::size_t& at, std::string option,
             std::string value, bool attached)
        : arguments_(arguments),
          at_(at),
          option_(std::move(option)),
          value_(std::move(value)),
          attached_(attached) {}

    // The option as written, without an attached "=VALUE": "--unit-us", "-h".
    const std::string& option() const { return option_; }
    // Its value ("" for a switch).
    const std::string& value() const { return value_; }
    // Whether the value came in the same argument, as "--option=VALUE".
    bool attached() const { return attached_; }
    // The argument after the value, for an option that may take a second one (--submit URL
    // FILE), or nullptr; take_next() takes it.
    const std::string* next() const {
        return at_ + 1 < arguments_.size() ? &arguments_[at_ + 1] : nullptr;
    }
    void take_next() { ++at_; }

private:
    const std::vector<std::string>& arguments_;
    std::size_t& at_;
    std::string option_;
    std::string value_;
    bool attached_;
};

// One option of a program whose settings are a `Target`. Declared with designated
// initializers; what is left out is empty, false or none.
template <typename Target>
struct Option {
    // The long option without its "--"; the config file's key, when it is one.
    std::string name{};
    // What it takes, as the help and the file show it: "N", "FILE", "fit|integer"; empty for
    // a switch, which takes nothing on the command line and true or false in the file.
    std::string value{};
    // A few words, on one line: --help's and --print-config's.
    std::string help{};
    // The heading --help lists it under (in the order the program gives its groups, the
    // options of each in the table's order).
    std::string group{};
    // Shown on the first screen of --help, not only by --help-all.
    bool first_screen = false;
    // Also a line "name = value" of the config file.
    bool config_key = false;
    // Not an option of the command line: a key of the file alone, which stands for the
    // options `stands_for` names (zemvo's front-end = window is --window).
    bool file_only = false;
    // The kinds of run that take the key from the file, in the program's own bits.
    unsigned runs = 0;
    // Takes the option's value into the settings; throws UsageError in the option's words.
    std::function<void(Target&, Argument&)> set{};
    // Its value in force as the file would say it; nullopt when it is not set, `unset` then
    // telling what is used instead. Of the settings as built, it is the option's default.
    std::function<std::optional<std::string>(const Target&)> shown{};
    std::string unset{};
    // Further words for --help-all (none on the first screen), each going on from `help`:
    // after a space, or at once when it starts with a mark (", ; : .").
    std::vector<std::string> more{};
    // Other spellings on the command line: "-h".
    std::vector<std::string> aliases{};
    // For a file_only key: the options the command line sets it with (--window, --tty), and
    // the options each of its values stands for ("window" is {"--window"}).
    std::vector<std::string> stands_for{};
    std::function<std::vector<std::string>(const std::string& value)> as_options{};
    // Several options listed by --help as one, under this name and help ("bind-ACTION").
    std::string family{};
    std::string family_help{};
};

// How a program words the refusals of its command line; "{}" stands for the option (or
// the argument) as given.
struct CommandLineWords {
    std::string_view unknown;         // "{}: unknown option"
    std::string_view not_an_option;   // an argument not starting with "--" and no alias
    std::string_view needs_value;     // "{}: needs a value"
    std::string_view takes_no_value;  // "{}: takes no value"
    // What follows the refusal of an unknown option ("; did you mean --palette?"), or none.
    std::function<std::string(const std::string& option)> unknown_hint{};
};

// The entry for an option as written on the command line ("--unit-us", "-h"), or nullptr.
template <typename Target>
const Option<Target>* option_written(const std::vector<Option<Target>>& table,
                                     std::string_view written) {
    for (const Option<Target>& option : table) {
        if (option.file_only) {
            continue;
        }
        if (written.size() > 2 && written.substr(0, 2) == "--" &&
            written.substr(2) == option.name) {
            return &option;
        }
        for (const std::string& alias : option.aliases) {
            if (written == alias) {
                return &option;
            }
        }
    }
    return nullptr;
}

// The entry for a key of the config file, or nullptr.
template <typename Target>
const Option<Target>* key_named(const std::vector<Option<Target>>& table, std::string_view key) {
    for (const Option<Target>& option : table) {
        if (option.config_key && option.name == key) {
            return &option;
        }
    }
    return nullptr;
}

// The command line taken into `target`, in order: each option looked up in the table, its
// value taken ("--option VALUE" or "--option=VALUE"), then set. Gives the options as they
// were written, without their values. Throws UsageError.
template <typename Target>
std::vector<std::string> parse_command_line(const std::vector<std::string>& arguments,
                                            const std::vector<Option<Target>>& table,
                                            const CommandLineWords& words, Target& target) {
    std::vector<std::string> given;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        std::string option = arguments[at];
        std::optional<std::string> attached;
        if (const auto equals = option.find('=');
            option.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = option.substr(equals + 1);
            option.resize(equals);
        }
        const Option<Target>* entry = option_written(table, option);
        if (entry == nullptr) {
            const bool long_form = option.rfind("--", 0) == 0;
            throw UsageError(filled(long_form ? words.unknown : words.not_an_option, option) +
                             (long_form && words.unknown_hint ? words.unknown_hint(option) : ""));
        }
        given.push_back(option);
        std::string value;
        if (entry->value.empty()) {
            if (attached) {
                throw UsageError(filled(words.takes_no_value, option));
            }
        } else if (attached) {
            value = *attached;
        } else if (at + 1 < arguments.size()) {
            value = arguments[++at];
        } else {
            throw UsageError(filled(words.needs_value, option));
        }
        Argument argument(arguments, at, option, value, attached.has_value());
        if (entry->set) {
            entry->set(target, argument);
        }
    }
    return given;
}

}  // namespace zemvo::options
