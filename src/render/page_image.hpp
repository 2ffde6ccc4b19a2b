// SPDX-License-Identifier: GPL-2.0-or-later
// The 40 x 25 text page drawn as pixels, as a VGA shows it in its colour text mode: each
// cell a glyph of the font in the attribute's foreground colour on its background colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "machine/pc/machine.hpp"
#include "render/font.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The 16 text colours of the CGA and of the VGA's default palette. Colour 6 is brown, not
// the dark yellow the plain rule (each component 0 or AAh) would give: the monitor lowered
// its green, and every PC since copied it.
inline constexpr std::array<Rgb, 16> text_palette{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The attribute's colours: bits 0-3 the foreground, bits 4-6 the background; bit 7 makes
// the character blink, so the background has only the eight dark colours.
inline constexpr std::uint8_t foreground_of(std::uint8_t attribute) { return attribute & 0x0FU; }
inline constexpr std::uint8_t background_of(std::uint8_t attribute) {
    return (attribute >> 4) & 0x07U;
}
inline constexpr bool blinks(std::uint8_t attribute) { return (attribute & 0x80U) != 0; }

// How long the VGA keeps blinking characters shown, then hidden: 16 frames each of its
// 70 Hz text mode.
inline constexpr std::uint32_t blink_half_period_ms = 229;
// The VGA blinks its cursor twice as fast as blinking characters.
inline constexpr double cursor_half_period_ms = blink_half_period_ms / 2.0;

// RGBA pixels, 4 bytes a pixel (red, green, blue, alpha), rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    Rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return Rgb{rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

struct PageLook {
    // The blink phase: false hides the characters whose attribute blinks (they show their
    // background colour only).
    bool blink_shown = true;
    // The cursor's cell when it is to be drawn (visible and in the shown half of its own
    // blink): an underline in the foreground colour on the cell's last eighth, as the BIOS
    // sets it up (lines 6 and 7 of 8).
    struct CursorCell {
        int row = 0;
        int column = 0;
    };
    std::optional<CursorCell> cursor;
    // The colours the attribute's numbers stand for (null: text_palette, the PC's).
    const std::array<Rgb, 16>* palette = nullptr;
    // Bit 7 brightens the background instead of blinking (the VGA's intensity mode).
    bool bright_background = false;
};

// How the machine's page looks `since_ms` after the picture began: blinking characters in
// their phase, and the cursor, which blinks twice as fast, where the machine shows it. A
// still picture (a screenshot) passes nothing and shows both in their shown half. Under
// calm flashing (`calm`) characters blink at half the pace and the cursor stays steady.
PageLook page_look(const Machine& machine, std::optional<double> since_ms = std::nullopt,
                   bool calm = false);

// Draws the page (character and attribute bytes of 1000 cells, row by row) into `image`,
// which becomes 40 font widths by 25 font heights. Only text rows first_row to end_row - 1
// are drawn; the other pixels keep what they held (an image that had another size starts
// black).
void render_page(std::span<const std::uint8_t, page_bytes> page, const Font& font,
                 const PageLook& look, Image& image, int first_row = 0, int end_row = page_rows);

}  // namespace zemvo
