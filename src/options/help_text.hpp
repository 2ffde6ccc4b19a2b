// SPDX-License-Identifier: GPL-2.0-or-later
// --help from the option table: the options in their groups, each with its few words; the
// first screen's alone, or all of them with their defaults and further lines (--help-all).
#pragma once

#include <string>
#include <vector>

#include "options/option_table.hpp"

namespace zemvo::options {

// One line of the listing (or one family of options listed as one).
struct HelpEntry {
    std::string group;
    std::string syntax;  // "--unit-us N", "--bind-ACTION KEY[, KEY]..."
    std::string help;
    std::string default_text;       // "default 25", "default: the built-in font"; "" for none
    std::vector<std::string> more;  // each continues the words, after a space or a mark
    bool first_screen = false;
};

// Where the words begin after the options, and how wide the listing is.
inline constexpr std::size_t help_column = 26;
inline constexpr std::size_t help_width = 79;

// The groups, each under its heading, in the order `groups` gives (any other after them, as
// they come): only the first screen's options, or all with their defaults and further
// lines, a blank line between groups.
std::string help_listing(const std::vector<HelpEntry>& entries,
                         const std::vector<std::string>& groups, bool all);

// The entries in the order of their groups (`order`, then any other as they come), each
// group's in the table's order: the order of --help and of the manual.
std::vector<HelpEntry> grouped(const std::vector<HelpEntry>& entries,
                               const std::vector<std::string>& order);

// `text` in lines of at most `width`, the first `first_indent` into its line, the others
// `indent`; words longer than the line are left whole.
std::string wrapped(const std::string& text, std::size_t first_indent, std::size_t indent,
                    std::size_t width);

// The command line's options of a table as --help and the manual list them.
template <typename Target>
std::vector<HelpEntry> help_entries(const std::vector<Option<Target>>& table) {
    std::vector<HelpEntry> entries;
    const Target defaults{};
    for (const Option<Target>& option : table) {
        if (option.file_only) {
            continue;
        }
        HelpEntry entry;
        entry.group = option.group;
        entry.first_screen = option.first_screen;
        entry.more = option.more;
        if (!option.family.empty()) {
            bool listed = false;
            for (const HelpEntry& before : entries) {
                listed = listed || before.syntax.rfind("--" + option.family + " ", 0) == 0;
            }
            if (listed) {
                continue;
            }
            entry.syntax = "--" + option.family;
            entry.help = option.family_help;
        } else {
            entry.syntax = "--" + option.name;
            entry.help = option.help;
            // A switch is off unless given: only a value has a default worth telling.
            if (!option.value.empty() && option.shown) {
                if (const auto value = option.shown(defaults)) {
                    entry.default_text = "default " + *value;
                } else if (!option.unset.empty()) {
                    entry.default_text = "default: " + option.unset;
                }
            }
        }
        if (!option.value.empty()) {
            entry.syntax += " " + option.value;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace zemvo::options
