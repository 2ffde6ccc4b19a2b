// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/web/page_picture.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace zemvo {

PagePicture::PagePicture(const LookSettings& look) : look_(look), font_(builtin_font()) {}

PageLook PagePicture::look_at(const Machine& machine, double now_ms) const {
    PageLook look = page_look(machine, now_ms, look_.calm_flashing);
    look.palette = &palette_colours(look_.palette);
    look.bright_background = look_.blink == BlinkChoice::bright;
    return look;
}

bool PagePicture::differs(const Machine& machine, const Playfield& page, double now_ms) const {
    return look_.calm_flashing || changes_.differs(page.bytes(), look_at(machine, now_ms));
}

bool PagePicture::update(const Machine& machine, const Playfield& page, double now_ms) {
    PageLook look = look_at(machine, now_ms);
    // Calm flashing draws its own page: blinking resolved into it, colour changes held back.
    const auto& bytes = look_.calm_flashing
                            ? calm_.update(std::span<const std::uint8_t, page_bytes>(
                                               page.bytes().data(), page_bytes),
                                           look.blink_shown, look_.blink, now_ms)
                            : page.bytes();
    if (look_.calm_flashing) {
        look.blink_shown = true;
    }
    if (!changes_.differs(bytes, look)) {
        return false;
    }
    // Only the text rows of the changed cells are drawn again, and glowed with the lines
    // beside them; the canvas takes the box around the changed cells (with the glow: whole
    // rows, and the rows beside them, which it reaches).
    const bool fresh = image_.width == 0;
    std::array<bool, page_rows> rows{};
    int first_row = page_rows;
    int end_row = 0;
    int first_column = page_columns;
    int end_column = 0;
    for (const CellRect& rect : changes_.take(bytes, look)) {
        std::fill_n(rows.begin() + rect.row, rect.rows, true);
        first_row = std::min(first_row, rect.row);
        end_row = std::max(end_row, rect.row + rect.rows);
        first_column = std::min(first_column, rect.column);
        end_column = std::max(end_column, rect.column + rect.columns);
    }
    const int cell_height = font_.height();
    for (int row = 0; row < page_rows; ++row) {
        if (!fresh && !rows[static_cast<std::size_t>(row)]) {
            continue;
        }
        render_page(std::span<const std::uint8_t, page_bytes>(bytes.data(), page_bytes), font_,
                    look, image_, row, row + 1);
        if (look_.crt) {
            glow_.apply(image_, lit_, row * cell_height - glow_reach_lines,
                        (row + 1) * cell_height + glow_reach_lines);
        }
    }
    if (fresh) {
        first_row = 0;
        end_row = page_rows;
    }
    if (fresh || look_.crt) {
        first_row = std::max(0, first_row - 1);
        end_row = std::min(page_rows, end_row + 1);
        first_column = 0;
        end_column = page_columns;
    }
    changed_ =
        Box{first_column * font_.width(), first_row * font_.height(),
            (end_column - first_column) * font_.width(), (end_row - first_row) * font_.height()};
    return true;
}

}  // namespace zemvo
