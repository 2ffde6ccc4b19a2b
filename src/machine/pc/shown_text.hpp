// SPDX-License-Identifier: GPL-2.0-or-later
// Text that comes from outside the program -- a path, a line of an input file -- as a message
// on standard error shows it: each control character written out as \xNN, so that a file name
// can neither move the terminal's cursor, change its colours or clear it, nor split the
// message's one line in two.
#pragma once

#include <string>
#include <string_view>

namespace zemvo {

// `text` with every byte below 20h and 7Fh written as a backslash, an x and two lowercase hex
// digits; every other byte (UTF-8 included) as it is.
inline std::string shown(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// The same in double quotes, the way messages name a file.
inline std::string quoted_path(std::string_view path) { return "\"" + shown(path) + "\""; }

}  // namespace zemvo
