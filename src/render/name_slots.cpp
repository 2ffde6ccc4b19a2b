// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/name_slots.hpp"

#include <algorithm>

namespace zemvo {

namespace {

constexpr std::uint8_t underscore = 0x5F;

// A row of the glyph whose stroke touches both sides of the cell.
bool side_to_side(const Font& font, std::uint8_t code, int y) {
    return font.pixel(code, 0, y) && font.pixel(code, font.width() - 1, y);
}

}  // namespace

// Neighbouring underscores join into one line when some row of the glyph reaches both edges. Fonts
// under 4 pixels wide are left alone: clearing both edge columns of a width of 3 would leave a
// single pixel.
bool slots_run_together(const Font& font) {
    if (font.width() < 4) {
        return false;
    }
    for (int y = 0; y < font.height(); ++y) {
        if (side_to_side(font, underscore, y)) {
            return true;
        }
    }
    return false;
}

// Works on an image already drawn at one image pixel per font pixel; with any other size, or a row
// off the page, it changes nothing.
void draw_slots_apart(std::span<const std::uint8_t, page_bytes> page, const Font& font, int row,
                      int column, int length, Image& image) {
    if (!slots_run_together(font) || row < 0 || row >= page_rows ||
        image.width != page_columns * font.width() || image.height != page_rows * font.height()) {
        return;
    }
    // Slots beyond the page's sides are dropped: column -2 with length 5 leaves cells 0 to 2.
    const int first = std::max(column, 0);
    const int end = std::min(column + length, page_columns);
    for (int cell = first; cell < end; ++cell) {
        const auto at = static_cast<std::size_t>(cell_at(row, cell));
        if (page[at] != underscore) {
            continue;
        }
        const std::uint8_t attribute = page[at + 1];
        const Rgb paper = text_palette[background_of(attribute)];
        for (int y = 0; y < font.height(); ++y) {
            if (!side_to_side(font, underscore, y)) {
                continue;
            }
            const int line = row * font.height() + y;
            // Only the cell's outermost pixels go back to the background colour: in an 8-pixel
            // font, cell 2 loses x = 16 and x = 23. The alpha byte is left as it was.
            for (const int x : {cell * font.width(), (cell + 1) * font.width() - 1}) {
                const std::size_t pixel = (static_cast<std::size_t>(line) * image.width + x) * 4;
                image.rgba[pixel] = paper.red;
                image.rgba[pixel + 1] = paper.green;
                image.rgba[pixel + 2] = paper.blue;
            }
        }
    }
}

}  // namespace zemvo
