// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/terminal/cp437.hpp"

#include <array>

namespace zemvo::terminal {

namespace {

// Indexed by code. The source file is UTF-8, so each entry is the glyph's UTF-8 text.
// clang-format off
constexpr std::array<std::string_view, 256> glyphs{
    // 0x00: blank on the PC; then the pictures of the control range.
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    // 0x7F: the house, not DEL.
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    // 0xFF: a blank (the PC's non-breaking space) drawn as a plain one.
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};
// clang-format on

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

std::string_view cp437_glyph(std::uint8_t code) { return glyphs[code]; }

WideGlyph cp437_wide_glyph(std::uint8_t code) {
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
