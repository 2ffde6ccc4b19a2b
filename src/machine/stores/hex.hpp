// SPDX-License-Identifier: GPL-2.0-or-later
// Bytes as lowercase hex digits and back: how input files, dumps and the browser's stored
// record write a block or a scan byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zemvo {

inline constexpr char hex_digits[] = "0123456789abcdef";

// The value of one hex digit of either case, or -1.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

inline void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 15];
    }
}

// Fills `out` from exactly twice as many hex digits; false (and `out` unspecified) when the
// length is wrong or a character is not a digit.
inline bool parse_hex(std::string_view text, std::span<std::uint8_t> out) {
    if (text.size() != 2 * out.size()) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace zemvo
