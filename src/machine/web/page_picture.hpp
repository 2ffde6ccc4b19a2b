// SPDX-License-Identifier: GPL-2.0-or-later
// The text page as the canvas shows it, drawn with the window's font and the chosen look
// (palette, blinking, calm flashing, the CRT's glow; the page draws the scanlines over it),
// and drawn again only when a cell, the blink phase or the cursor has changed since the last
// frame.
#pragma once

#include <array>
#include <cstdint>

#include "machine/pc/machine.hpp"
#include "machine/render/crt.hpp"
#include "machine/render/font.hpp"
#include "machine/render/look.hpp"
#include "machine/render/page_image.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

class PagePicture {
public:
    explicit PagePicture(const LookSettings& look = {});
    // Brings the picture up to the page at `now_ms` (the page's clock, for the blinking);
    // true when it changed.
    bool update(const Machine& machine, const Playfield& page, double now_ms);
    const Image& image() const { return look_.crt ? lit_ : image_; }

private:
    LookSettings look_;
    Font font_;
    Image image_;
    Image lit_;
    CrtGlow glow_;
    CalmPage calm_;
    std::array<std::uint8_t, page_bytes> drawn_page_{};
    bool drawn_blink_shown_ = true;
    int drawn_cursor_ = -1;  // the cursor's cell, -1 when none was drawn
    bool drawn_ = false;
};

}  // namespace zemvo
