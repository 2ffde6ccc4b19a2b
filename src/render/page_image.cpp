// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/page_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zemvo {

namespace {

// The mask keeps the index within the 16 entries whatever the byte holds; alpha is always opaque.
std::array<std::uint8_t, 4> rgba_of(const std::array<Rgb, 16>& palette, std::uint8_t colour) {
    const Rgb rgb = palette[colour & 0x0FU];
    return {rgb.red, rgb.green, rgb.blue, 0xFF};
}

}  // namespace

void render_page(std::span<const std::uint8_t, page_bytes> page, const Font& font,
                 const PageLook& look, Image& image, int first_row, int end_row) {
    const int cell_width = font.width();
    const int cell_height = font.height();
    // The image is sized for the whole page even when few rows are asked for. A resize zeroes
    // every pixel, so after a font of another size the caller must draw all rows to get a full
    // picture.
    if (image.width != page_columns * cell_width || image.height != page_rows * cell_height) {
        image.width = page_columns * cell_width;
        image.height = page_rows * cell_height;
        image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    }

    // The cursor's lines, 6 and 7 of an 8-line cell, at whatever height the font has.
    const int cursor_top = cell_height * 6 / 8;
    const std::array<Rgb, 16>& palette = look.palette != nullptr ? *look.palette : text_palette;
    for (int row = std::max(first_row, 0); row < std::min(end_row, page_rows); ++row) {
        for (int column = 0; column < page_columns; ++column) {
            const std::size_t cell = (static_cast<std::size_t>(row) * page_columns + column) * 2;
            const std::uint8_t character = page[cell];
            const std::uint8_t attribute = page[cell + 1];
            // With a bright background all four high bits pick the colour, otherwise bit 7 is
            // dropped: attribute 0x9F gives background 9 or 1.
            const auto background =
                rgba_of(palette, look.bright_background ? (attribute >> 4) & 0x0FU
                                                        : background_of(attribute));
            // A hidden character is drawn with its foreground equal to its background, which
            // leaves a flat cell.
            const bool hidden = blinks(attribute) && !look.blink_shown && !look.bright_background;
            const auto foreground =
                hidden ? background : rgba_of(palette, foreground_of(attribute));
            const bool cursor_here =
                look.cursor && look.cursor->row == row && look.cursor->column == column;
            for (int y = 0; y < cell_height; ++y) {
                const std::uint8_t* bits = font.row(character, y);
                const bool underline = cursor_here && y >= cursor_top;
                std::uint8_t* out =
                    &image.rgba[((static_cast<std::size_t>(row) * cell_height + y) * image.width +
                                 static_cast<std::size_t>(column) * cell_width) *
                                4];
                for (int x = 0; x < cell_width; ++x) {
                    // The leftmost pixel is a byte's highest bit, and wider glyphs go on in the
                    // next byte: x = 9 tests 0x40 of bits[1].
                    const bool set = underline || (bits[x / 8] & (0x80U >> (x % 8))) != 0;
                    std::memcpy(out + 4 * x, set ? foreground.data() : background.data(), 4);
                }
            }
        }
    }
}

// Palette and bright_background keep their defaults here; a caller wanting others sets them on the
// result.
PageLook page_look(const Machine& machine, std::optional<double> since_ms, bool calm) {
    // Even half periods are shown, odd ones hidden. At 300 ms, characters are in half period 1 and
    // hidden, the cursor in 2 and shown; under calm, 300 / 458 gives 0, so characters are shown.
    const auto shown_in_phase = [&since_ms](double half_period_ms) {
        return !since_ms || static_cast<long long>(std::floor(*since_ms / half_period_ms)) % 2 == 0;
    };
    PageLook look;
    look.blink_shown = shown_in_phase(calm ? 2.0 * blink_half_period_ms : blink_half_period_ms);
    const Cursor cursor = machine.cursor_position();
    // A cursor parked beyond the page is left out, which keeps its cell usable as an index by
    // PageChanges::take.
    if (machine.cursor_visible() && (calm || shown_in_phase(cursor_half_period_ms)) &&
        cursor.row < page_rows && cursor.column < page_columns) {
        look.cursor = PageLook::CursorCell{cursor.row, cursor.column};
    }
    return look;
}

}  // namespace zemvo
