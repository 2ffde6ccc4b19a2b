// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/terminal/cp437.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "render/font.hpp"

namespace zemvo::terminal {
namespace {

// The code points of a UTF-8 text; an empty vector when it is not well-formed UTF-8.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
            return {};
        }
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return {};
            }
            c = c << 6 | (next & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

TEST(Cp437, EveryCodeIsOnePrintableCharacterOneColumnWide) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (int code = 0; code < 256; ++code) {
        const std::vector<char32_t> glyph =
            code_points(cp437_glyph(static_cast<std::uint8_t>(code)));
        ASSERT_EQ(glyph.size(), 1U) << "code " << code;
        EXPECT_FALSE(is_control(glyph[0])) << "code " << code;
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph[0])), 1) << "code " << code;
    }
}

// A wide cell is two columns exactly, either one character of each or one full-width
// character: anything else would shift the rest of the row.
TEST(Cp437, EveryWideCellIsTwoColumns) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (int code = 0; code < 256; ++code) {
        const WideGlyph wide = cp437_wide_glyph(static_cast<std::uint8_t>(code));
        int columns = 0;
        for (const std::string_view part : {wide.first, wide.second}) {
            const std::vector<char32_t> characters = code_points(part);
            ASSERT_LE(characters.size(), 1U) << "code " << code;
            if (!characters.empty()) {
                EXPECT_FALSE(is_control(characters[0])) << "code " << code;
                columns += wcwidth(static_cast<wchar_t>(characters[0]));
            }
        }
        EXPECT_EQ(columns, 2) << "code " << code;
    }
}

TEST(Cp437, EveryCodeHasItsOwnGlyphButTheThreeBlanks) {
    std::set<std::string_view> seen;
    for (int code = 0; code < 256; ++code) {
        const std::string_view glyph = cp437_glyph(static_cast<std::uint8_t>(code));
        if (code == 0x00 || code == 0x20 || code == 0xFF) {
            EXPECT_EQ(glyph, " ") << "code " << code;
        } else {
            EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats " << glyph;
        }
    }
}

// The window's font lookup has a table of its own, written apart from this one: the two agree
// on every code but the blanks at 0x00 and 0xFF, which the window draws from the font itself.
TEST(Cp437, AgreesWithTheWindowsTable) {
    for (int code = 1; code < 255; ++code) {
        const std::vector<char32_t> glyph =
            code_points(cp437_glyph(static_cast<std::uint8_t>(code)));
        ASSERT_EQ(glyph.size(), 1U);
        EXPECT_EQ(glyph[0], char32_t{cp437_unicode[code]}) << "code " << code;
    }
}

TEST(Cp437, GlyphsOfTheGameAndTheControlRange) {
    struct Case {
        std::uint8_t code;
        std::string_view glyph;
    };
    const Case cases[] = {
        {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x05, "♣"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"},
        {0x0D, "♪"}, {0x0F, "☼"}, {0x18, "↑"}, {0x19, "↓"}, {0x1A, "→"}, {0x1B, "←"}, {0x1F, "▼"},
        {0x2A, "*"}, {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"}, {0xB1, "▒"},
        {0xBA, "║"}, {0xBB, "╗"}, {0xBC, "╝"}, {0xC4, "─"}, {0xC7, "╟"}, {0xC8, "╚"}, {0xC9, "╔"},
        {0xCC, "╠"}, {0xCD, "═"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDD, "▌"}, {0xDE, "▐"}, {0xDF, "▀"},
        {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_glyph(c.code), c.glyph) << "code " << int{c.code};
    }
}

TEST(Cp437, WideCellsCarryLinesAndBlocksIntoTheirSecondColumnAndWidenText) {
    struct Case {
        std::uint8_t code;
        std::string_view first;
        std::string_view second;
    };
    const Case cases[] = {
        {0xCD, "═", "═"},  // the frame's top and bottom run on
        {0xC9, "╔", "═"},  // a corner opening to the right
        {0xBB, "╗", " "},  // one closing on the right
        {0xBA, "║", " "},  // the sides have nothing to the right
        {0xC8, "╚", "═"},
        {0xBC, "╝", " "},
        {0xC4, "─", "─"},
        {0xC7, "╟", "─"},
        {0xCC, "╠", "═"},
        {0xC5, "┼", "─"},
        {0xD1, "╤", "═"},
        {0xD2, "╥", "─"},
        {0xB4, "┤", " "},
        {0xB1, "▒", "▒"},  // mould
        {0xDB, "█", "█"},  // block
        {0xDC, "▄", "▄"},
        {0xDF, "▀", "▀"},
        {0xDD, "█", " "},  // the left half of a two-column cell
                           // is its first column
        {0xDE, " ", "█"},
        {0x18, "↑", " "},  // the glyphs with no wide form stand at the left
        {0x03, "♥", " "},
        {0x20, " ", " "},
        {0x00, " ", " "},
        {0x21, "！", ""},  // printable ASCII as its full-width form, filling both columns
        {0x30, "０", ""},
        {0x41, "Ａ", ""},
        {0x50, "Ｐ", ""},
        {0x7A, "ｚ", ""},
        {0x7E, "～", ""},
        {0x7F, "⌂", " "},
    };
    for (const Case& c : cases) {
        const WideGlyph wide = cp437_wide_glyph(c.code);
        EXPECT_EQ(wide.first, c.first) << "code " << int{c.code};
        EXPECT_EQ(wide.second, c.second) << "code " << int{c.code};
    }
}

}  // namespace
}  // namespace zemvo::terminal
