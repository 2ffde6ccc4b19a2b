// SPDX-License-Identifier: GPL-2.0-or-later
#include "options/help_text.hpp"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace zemvo::options {

// Only counts `first_indent` and never writes it: the caller must already have put that many
// columns on the line. Splitting on whitespace folds runs of blanks and line breaks in `text` into
// single spaces, and empty text still gives one newline.
std::string wrapped(const std::string& text, std::size_t first_indent, std::size_t indent,
                    std::size_t width) {
    std::istringstream words(text);
    std::string result;
    std::size_t column = first_indent;
    bool line_empty = true;
    for (std::string word; words >> word;) {
        // The 1 is the space before the word: at column 70 of 79 a word of 8 still fits, one of 9
        // moves down. An empty line never breaks, so an overlong word leaves no blank line before
        // it.
        if (!line_empty && column + 1 + word.size() > width) {
            result += "\n" + std::string(indent, ' ');
            column = indent;
            line_empty = true;
        }
        if (!line_empty) {
            result += ' ';
            ++column;
        }
        result += word;
        column += word.size();
        line_empty = false;
    }
    return result + "\n";
}

std::vector<HelpEntry> grouped(const std::vector<HelpEntry>& entries,
                               const std::vector<std::string>& order) {
    // A group named twice in `order` would have its entries listed twice, as the loop below makes
    // one pass per name.
    std::vector<std::string> groups = order;
    for (const HelpEntry& entry : entries) {
        if (std::find(groups.begin(), groups.end(), entry.group) == groups.end()) {
            groups.push_back(entry.group);
        }
    }
    std::vector<HelpEntry> listed;
    for (const std::string& group : groups) {
        for (const HelpEntry& entry : entries) {
            if (entry.group == group) {
                listed.push_back(entry);
            }
        }
    }
    return listed;
}

std::string help_listing(const std::vector<HelpEntry>& entries,
                         const std::vector<std::string>& order, bool all) {
    std::string listing;
    std::string group;
    for (const HelpEntry& entry : grouped(entries, order)) {
        if (!all && !entry.first_screen) {
            continue;
        }
        // Skipped entries never reach this test, so a group with nothing on the first screen gets
        // no heading. The `empty()` test gives the first entry its heading even when its group is
        // "".
        if (listing.empty() || entry.group != group) {
            if (all && !listing.empty()) {
                listing += '\n';
            }
            group = entry.group;
            listing += group + ":\n";
        }
        const std::string line = "  " + entry.syntax;
        std::string words = entry.help;
        if (all) {
            for (const std::string& more : entry.more) {
                const bool mark = !more.empty() &&
                                  std::string_view(",;:.").find(more[0]) != std::string_view::npos;
                words += (mark ? "" : " ") + more;
            }
            if (!entry.default_text.empty()) {
                words += " (" + entry.default_text + ")";
            }
        }
        // At least two blanks stay before the words: a `line` of 24 fits, one of 25 does not. This
        // also keeps the unsigned subtraction below from wrapping round.
        if (line.size() + 2 > help_column) {
            // Too long an option for the column: its words go on the line below.
            listing += line + "\n" + std::string(help_column, ' ');
        } else {
            listing += line + std::string(help_column - line.size(), ' ');
        }
        listing += wrapped(words, help_column, help_column, help_width);
    }
    return listing;
}

}  // namespace zemvo::options
