// SPDX-License-Identifier: GPL-2.0-or-later
// The text page as the canvas shows it, drawn with the window's font and the chosen look
// (palette, blinking, calm flashing, the CRT's glow; the page draws the scanlines over it),
// and drawn again only when a cell, the blink phase or the cursor has changed since the last
// frame, and then only its rows that changed (all of it with the CRT's glow).
#pragma once

#include <array>
#include <cstdint>

#include "machine/pc/machine.hpp"
#include "render/crt.hpp"
#include "render/font.hpp"
#include "render/look.hpp"
#include "render/page_changes.hpp"
#include "render/page_image.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

class PagePicture {
public:
    explicit PagePicture(const LookSettings& look = {});
    // Brings the picture up to the page at `now_ms` (the page's clock, for the blinking);
    // true when it changed.
    bool update(const Machine& machine, const Playfield& page, double now_ms);
    // Would update draw anything? (Always perhaps with calm flashing, whose page holds
    // changes back by time.)
    bool differs(const Machine& machine, const Playfield& page, double now_ms) const;
    const Image& image() const { return look_.crt ? lit_ : image_; }
    // The pixels the last update changed: the box around its changed cells, for the canvas
    // to take only those.
    struct Box {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    const Box& changed() const { return changed_; }

private:
    PageLook look_at(const Machine& machine, double now_ms) const;

    LookSettings look_;
    Font font_;
    Image image_;
    Image lit_;
    CrtGlow glow_;
    CalmPage calm_;
    PageChanges changes_;
    Box changed_;
};

}  // namespace zemvo
