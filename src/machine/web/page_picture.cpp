// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/web/page_picture.hpp"

#include <span>

namespace zemvo {

PagePicture::PagePicture() : font_(builtin_font()) {}

bool PagePicture::update(const Machine& machine, const Playfield& page, double now_ms) {
    const PageLook look = page_look(machine, now_ms);
    const int cursor = look.cursor ? look.cursor->row * page_columns + look.cursor->column : -1;
    const auto& bytes = page.bytes();
    if (drawn_ && bytes == drawn_page_ && look.blink_shown == drawn_blink_shown_ &&
        cursor == drawn_cursor_) {
        return false;
    }
    render_page(std::span<const std::uint8_t, page_bytes>(bytes.data(), page_bytes), font_, look,
                image_);
    drawn_page_ = bytes;
    drawn_blink_shown_ = look.blink_shown;
    drawn_cursor_ = cursor;
    drawn_ = true;
    return true;
}

}  // namespace zemvo
