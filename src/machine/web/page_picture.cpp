// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/web/page_picture.hpp"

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
    render_page(std::span<const std::uint8_t, page_bytes>(bytes.data(), page_bytes), font_, look,
                image_);
    if (look_.crt) {
        glow_.apply(image_, lit_, 0, image_.height);
    }
    drawn_page_ = bytes;
    drawn_blink_shown_ = look.blink_shown;
    drawn_cursor_ = cursor;
    drawn_ = true;
    return true;
}

}  // namespace zemvo
