// SPDX-License-Identifier: GPL-2.0-or-later
// A manual page's lists as a reader sees them: the options of its OPTIONS section under
// their subsections, and the keys of its CONFIG FILE section, with the roff taken out.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zemvo::testing {

// One roff line as it reads: the macro's arguments (quoted ones whole) run together for the
// alternating fonts (.BI, .BR, ...) and spaced for .B and .I, the font escapes and \- taken
// out.
inline std::string roff_text(const std::string& line) {
    std::vector<std::string> words;
    std::string macro;
    std::string word;
    bool quoted = false;
    bool in_word = false;
    for (std::size_t at = line[0] == '.' ? line.find(' ') : 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (c == ' ' && !quoted) {
            if (in_word) {
                words.push_back(word);
            }
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) {
        words.push_back(word);
    }
    macro = line[0] == '.' ? line.substr(0, line.find(' ')) : "";
    const bool alternating = macro.size() == 3;
    std::string text;
    for (const std::string& each : words) {
        text += (text.empty() || alternating ? "" : " ") + each;
    }
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) {
            const char next = text[at + 1];
            if (next == 'f' && at + 2 < text.size()) {
                at += 2;  // \fB, \fI, \fR, \fP
                continue;
            }
            if (next == '-') {
                plain += '-';
            }
            ++at;  // \&, \- and the like
            continue;
        }
        plain += text[at];
    }
    return plain;
}

// The items (.TP and .TQ) of the section `name` as they read, each with the subsection
// (.SS) it stands in.
inline std::vector<std::pair<std::string, std::string>> manual_items(const std::string& page,
                                                                     const std::string& name) {
    std::vector<std::pair<std::string, std::string>> items;
    std::istringstream lines(page);
    bool inside = false;
    bool item_next = false;
    std::string subsection;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + name;
            continue;
        }
        if (!inside) {
            continue;
        }
        if (line.rfind(".SS ", 0) == 0) {
            subsection = line.substr(4);
        } else if (line == ".TP" || line == ".TQ") {
            item_next = true;
        } else if (item_next) {
            items.emplace_back(subsection, roff_text(line));
            item_next = false;
        }
    }
    return items;
}

}  // namespace zemvo::testing
