// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/web/page_picture.hpp"

#include <algorithm>
#include <span>

namespace zemvo {

PagePicture::PagePicture() : font_(builtin_font()) {}

bool PagePicture::differs(const Machine& machine, const Playfield& page, double now_ms) const {
    return changes_.differs(page.bytes(), page_look(machine, now_ms));
}

bool PagePicture::update(const Machine& machine, const Playfield& page, double now_ms) {
    const PageLook look = page_look(machine, now_ms);
    const auto& bytes = page.bytes();
    if (!changes_.differs(bytes, look)) {
        return false;
    }
    int first_row = page_rows;
    int end_row = 0;
    int first_column = page_columns;
    int end_column = 0;
    for (const CellRect& rect : changes_.take(bytes, look)) {
        first_row = std::min(first_row, rect.row);
        end_row = std::max(end_row, rect.row + rect.rows);
        first_column = std::min(first_column, rect.column);
        end_column = std::max(end_column, rect.column + rect.columns);
    }
    const bool fresh = image_.width == 0;
    render_page(std::span<const std::uint8_t, page_bytes>(bytes.data(), page_bytes), font_, look,
                image_, fresh ? 0 : first_row, fresh ? page_rows : end_row);
    if (fresh) {
        first_row = 0;
        end_row = page_rows;
        first_column = 0;
        end_column = page_columns;
    }
    changed_ =
        Box{first_column * font_.width(), first_row * font_.height(),
            (end_column - first_column) * font_.width(), (end_row - first_row) * font_.height()};
    return true;
}

}  // namespace zemvo
