// SPDX-License-Identifier: GPL-2.0-or-later
#include "options/help_text.hpp"

#include <sstream>
#include <string_view>

namespace zemvo::options {

std::string wrapped(const std::string& text, std::size_t first_indent, std::size_t indent,
                    std::size_t width) {
    std::istringstream words(text);
    std::string result;
    std::size_t column = first_indent;
    bool line_empty = true;
    for (std::string word; words >> word;) {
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

std::string help_listing(const std::vector<HelpEntry>& entries,
                         const std::vector<std::string>& order, bool all) {
    std::string listing;
    std::vector<std::string> groups = order;
    for (const HelpEntry& entry : entries) {
        bool known = false;
        for (const std::string& group : groups) {
            known = known || group == entry.group;
        }
        if (!known) {
            groups.push_back(entry.group);
        }
    }
    for (const std::string& group : groups) {
        std::string lines;
        for (const HelpEntry& entry : entries) {
            if (entry.group != group || (!all && !entry.first_screen)) {
                continue;
            }
            std::string line = "  " + entry.syntax;
            std::string words = entry.help;
            if (all) {
                for (const std::string& more : entry.more) {
                    const bool mark = !more.empty() && std::string_view(",;:.").find(more[0]) !=
                                                           std::string_view::npos;
                    words += (mark ? "" : " ") + more;
                }
                if (!entry.default_text.empty()) {
                    words += " (" + entry.default_text + ")";
                }
            }
            if (line.size() + 2 > help_column) {
                // Too long an option for the column: its words go on the line below.
                lines += line + "\n" + std::string(help_column, ' ');
            } else {
                lines += line + std::string(help_column - line.size(), ' ');
            }
            lines += wrapped(words, help_column, help_column, help_width);
        }
        if (lines.empty()) {
            continue;
        }
        if (all && !listing.empty()) {
            listing += '\n';
        }
        listing += group + ":\n" + lines;
    }
    return listing;
}

}  // namespace zemvo::options
