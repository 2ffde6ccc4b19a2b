// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/text.hpp"

#include <cstdint>

#include "render/font.hpp"

namespace zemvo::server {

// Checks and rewrites byte strings in single passes that share no state. The UTF-8 check decodes
// each sequence from its lead byte, then tests the code point it gives; on failure the offset
// handed back is that of the lead byte, even when a later byte is the wrong one. The escapes build
// a new string byte by byte, so they do not need valid UTF-8.
bool is_utf8(std::string_view text, std::size_t* bad_offset) {
    std::size_t i = 0;
    const auto bad = [&] {
        if (bad_offset != nullptr) {
            *bad_offset = i;
        }
        return false;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t follow = 0;
        std::uint32_t point = 0;
        // C0 and C1 could only begin overlong forms, so starting at C2 spares the test below a
        // two-byte case.
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
            point = c & 0x1FU;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
            point = c & 0x0FU;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
            point = c & 0x07U;
        } else {
            return bad();
        }
        // A lead at offset 5 of a 7-byte text with follow 2 gives 7 >= 7: refused before text[i +
        // k] can read past the end.
        if (i + follow >= text.size()) {
            return bad();
        }
        for (std::size_t k = 1; k <= follow; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0U) != 0x80U) {
                return bad();
            }
            point = (point << 6U) | (next & 0x3FU);
        }
        // E0 9F BF decodes to 0x7FF, which fits in two bytes, so it is overlong.
        const bool overlong = (follow == 2 && point < 0x800) || (follow == 3 && point < 0x10000);
        if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            return bad();
        }
        i += follow + 1;
    }
    return true;
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string cp437_glyphs(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        out += cp437_text(static_cast<std::uint8_t>(c));
    }
    return out;
}

std::string log_safe(std::string_view text, std::size_t limit) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text.substr(0, limit)) {
        const auto u = static_cast<unsigned char>(c);
        // Escaping the backslash itself means a \x in the result comes only from here, and a line
        // break cannot split the log line.
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += digits[u >> 4U];
            out += digits[u & 0xFU];
        } else {
            out += c;
        }
    }
    if (text.size() > limit) {
        out += "...";
    }
    return out;
}

}  // namespace zemvo::server
