// SPDX-License-Identifier: GPL-2.0-or-later
// Text from outside (a path, a line of a file, an environment variable) as a message may
// show it: its control characters written out, so that nothing a user did not type reaches
// the terminal as a command to it.
#pragma once

#include <string>
#include <string_view>

namespace zemvo {

// `text` with each byte below 0x20 and 0x7F written as \xNN, and backslashes doubled so that
// the escapes cannot be faked; everything else, UTF-8 included, as it is.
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
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

// The same in double quotes, the way messages name a file.
inline std::string quoted_path(std::string_view path) { return "\"" + shown(path) + "\""; }

}  // namespace zemvo
