// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/web/page_picture.hpp"

#include <algorithm>
#include <span>

namespace zemvo {

PagePicture::PagePicture(const LookSettings& look) : look_(look), font_(builtin_font()) {}

bool PagePicture::update(const Machine& machine, const Playfield& page, double now_ms) {
    PageLook look = page_look(machine, now_ms, look_.calm_flashing);
    look.palette = &palette_colours(look_.palette);
    look.bright_background = look_.blink == BlinkChoice::bright;
    // Calm flashing draws its own page: blinking resolved into it, colour changes held back.
    const auto& bytes = look_.calm_flashing
                            ? calm_.update(std::span<const std::uint8_t, page_bytes>(
                                               page.bytes().data(), page_bytes),
                                           look.blink_shown, look_.blink, now_ms)
                            : page.bytes();
    if (look_.calm_flashing) {
        look.blink_shown = true;
    }
    const int cursor = look.cursor ? look.cursor->row * page_columns + look.cursor->column : -1;
    if (drawn_ && bytes == drawn_page_ && look.blink_shown == drawn_blink_shown_ &&
        cursor == drawn_cursor_) {
        return false;
    }
    // Only the text rows that look different are drawn again, and glowed with the lines
    // beside them: their cells changed, they hold a blinking cell and the phase turned, or
    // the cursor left or entered them.
    const int drawn_cursor_row = drawn_cursor_ >= 0 ? drawn_cursor_ / page_columns : -1;
    const int cursor_row = cursor >= 0 ? cursor / page_columns : -1;
    const int cell_height = font_.height();
    for (int row = 0; row < page_rows; ++row) {
        const auto first = static_cast<std::ptrdiff_t>(row) * row_bytes;
        bool differs =
            !drawn_ || !std::equal(bytes.begin() + first, bytes.begin() + first + row_bytes,
                                   drawn_page_.begin() + first);
        for (std::ptrdiff_t at = first + 1;
             !differs && look.blink_shown != drawn_blink_shown_ && at < first + row_bytes;
             at += 2) {
            differs = blinks(bytes[static_cast<std::size_t>(at)]);
        }
        differs =
            differs || (cursor != drawn_cursor_ && (row == cursor_row || row == drawn_cursor_row));
        if (!differs) {
            continue;
        }
        render_page(std::span<const std::uint8_t, page_bytes>(bytes.data(), page_bytes), font_,
                    look, image_, row, row + 1);
        if (look_.crt) {
            glow_.apply(image_, lit_, row * cell_height - glow_reach_lines,
                        (row + 1) * cell_height + glow_reach_lines);
        }
    }
    drawn_page_ = bytes;
    drawn_blink_shown_ = look.blink_shown;
    drawn_cursor_ = cursor;
    drawn_ = true;
    return true;
}

}  // namespace zemvo
