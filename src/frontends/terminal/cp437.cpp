// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/terminal/cp437.hpp"

#include <array>

#include "render/font.hpp"

namespace zemvo::terminal {

namespace {

// The glyph text of every code, built once from the renderer's code page table.
struct GlyphTable {
    std::array<std::string_view, 256> text{};
    GlyphTable() {
        for (unsigned code = 0; code < 256; ++code) {
            text[code] = cp437_text(static_cast<std::uint8_t>(code));
        }
    }
    std::string_view operator[](std::size_t code) const { return text[code]; }
};

const GlyphTable& glyph_table() {
    static const GlyphTable table;
    return table;
}

// The full-width forms of the printable ASCII characters (U+FF01 to U+FF5E), one a code:
// letters and digits two columns wide, so text in a wide cell reads as text and not letter
// by letter with gaps between.
struct FullWidthTable {
    std::array<std::array<char, 4>, 0x5E> text{};
    FullWidthTable() {
        for (unsigned i = 0; i < text.size(); ++i) {
            const unsigned code_point = 0xFF01 + i;
            text[i] = {static_cast<char>(0xE0 | (code_point >> 12)),
                       static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (code_point & 0x3F)), 0};
        }
    }
    std::string_view operator[](std::uint8_t code) const { return {text[code - 0x21U].data(), 3}; }
};

const FullWidthTable& full_width_table() {
    static const FullWidthTable table;
    return table;
}

// What the right-hand arm of a box-drawing glyph is: the second column of a wide cell carries
// it on, so the frame's top and bottom and the title's rules run unbroken.
enum class Arm : std::uint8_t { none, single, doubled };

constexpr Arm right_arm(std::uint8_t code) {
    switch (code) {
    case 0xC0:  // └
    case 0xC1:  // ┴
    case 0xC2:  // ┬
    case 0xC3:  // ├
    case 0xC4:  // ─
    case 0xC5:  // ┼
    case 0xC7:  // ╟
    case 0xD0:  // ╨
    case 0xD2:  // ╥
    case 0xD3:  // ╙
    case 0xD6:  // ╓
    case 0xD7:  // ╫
    case 0xDA:  // ┌
        return Arm::single;
    case 0xC6:  // ╞
    case 0xC8:  // ╚
    case 0xC9:  // ╔
    case 0xCA:  // ╩
    case 0xCB:  // ╦
    case 0xCC:  // ╠
    case 0xCD:  // ═
    case 0xCE:  // ╬
    case 0xCF:  // ╧
    case 0xD1:  // ╤
    case 0xD4:  // ╘
    case 0xD5:  // ╒
    case 0xD8:  // ╪
        return Arm::doubled;
    default:
        return Arm::none;
    }
}

}  // namespace

std::string_view cp437_glyph(std::uint8_t code) { return glyph_table()[code]; }

WideGlyph cp437_wide_glyph(std::uint8_t code) {
    const GlyphTable& glyphs = glyph_table();
    if (code >= 0x21 && code <= 0x7E) {
        return {full_width_table()[code], ""};
    }
    switch (code) {
    case 0xB0:  // the shades and the full and horizontal half blocks fill both columns
    case 0xB1:
    case 0xB2:
    case 0xDB:
    case 0xDC:
    case 0xDF:
        return {glyphs[code], glyphs[code]};
    case 0xDD:  // the left half of a cell two columns wide is its whole first column
        return {glyphs[0xDB], " "};
    case 0xDE:
        return {" ", glyphs[0xDB]};
    default:
        break;
    }
    switch (right_arm(code)) {
    case Arm::single:
        return {glyphs[code], glyphs[0xC4]};
    case Arm::doubled:
        return {glyphs[code], glyphs[0xCD]};
    case Arm::none:
        break;
    }
    return {glyphs[code], " "};
}

}  // namespace zemvo::terminal
