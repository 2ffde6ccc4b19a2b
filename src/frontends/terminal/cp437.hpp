// SPDX-License-Identifier: GPL-2.0-or-later
// The glyphs of code page 437 as Unicode text, for a terminal that draws the page.
#pragma once

#include <cstdint>
#include <string_view>

namespace zemvo::terminal {

// The UTF-8 text of the glyph that the PC's character generator draws for `code`. The control
// range has its pictures (0x01 is a smiley, 0x1B an arrow, 0x7F a house), and 0x00 and 0xFF,
// blank on the PC, are spaces: no code gives a control character, so a name in the score
// record made of any bytes at all can never steer the terminal.
std::string_view cp437_glyph(std::uint8_t code);

// A cell drawn two terminal columns wide, for a terminal wide enough to give the page its
// original proportions: the glyph and what continues it in the second column. The printable
// ASCII characters are their full-width forms, which fill both columns themselves (`second`
// is empty), so the status line, the title and the names read as words. Lines that run out
// to the right edge go on into the second column and blocks fill it, so the frame and the
// mould stay solid; the half blocks become the matching column. The other glyphs (the
// arrow, the heart, the club, the sun, the vertical lines) have no wide form, and one column
// cannot stand centred in two: they take the first column and a space follows, so that a
// cell's glyph always starts where the cell does and the frame's left edge stands against
// the field as its top corner does.
struct WideGlyph {
    std::string_view first;
    std::string_view second;
};
WideGlyph cp437_wide_glyph(std::uint8_t code);

}  // namespace zemvo::terminal
