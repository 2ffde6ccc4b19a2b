// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/web/page_picture.hpp"

#include <cmath>
#include <span>

namespace zemvo {

namespace {

// The VGA blinks its cursor twice as fast as blinking characters.
constexpr double cursor_half_period_ms = blink_half_period_ms / 2.0;

bool shown_in_phase(double now_ms, double half_period_ms) {
    return static_cast<long long>(std::floor(now_ms / half_period_ms)) % 2 == 0;
}

}  // namespace

PagePicture::PagePicture() : font_(builtin_font()) {}

bool PagePicture::update(const Machine& machine, const Playfield& page, double now_ms) {
    PageLook look;
    look.blink_shown = shown_in_phase(now_ms, blink_half_period_ms);
    int cursor = -1;
    const Cursor at = machine.cursor_position();
    if (machine.cursor_visible() && shown_in_phase(now_ms, cursor_half_period_ms) &&
        at.row < text_rows && at.column < text_columns) {
        look.cursor = PageLook::CursorCell{at.row, at.column};
        cursor = at.row * text_columns + at.column;
    }
    const auto& bytes = page.bytes();
    if (drawn_ && bytes == drawn_page_ && look.blink_shown == drawn_blink_shown_ &&
        cursor == drawn_cursor_) {
        return false;
    }
    render_page(std::span<const std::uint8_t, text_page_bytes>(bytes.data(), text_page_bytes),
                font_, look, image_);
    drawn_page_ = bytes;
    drawn_blink_shown_ = look.blink_shown;
    drawn_cursor_ = cursor;
    drawn_ = true;
    return true;
}

}  // namespace zemvo
