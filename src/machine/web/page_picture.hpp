// SPDX-License-Identifier: GPL-2.0-or-later
// The text page as the canvas shows it, drawn with the window's font and palette, and drawn
// again only when a cell, the blink phase or the cursor has changed since the last frame,
// and then only its rows that changed.
#pragma once

#include <array>
#include <cstdint>

#include "machine/pc/machine.hpp"
#include "machine/render/font.hpp"
#include "machine/render/page_changes.hpp"
#include "machine/render/page_image.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

class PagePicture {
public:
    PagePicture();
    // Brings the picture up to the page at `now_ms` (the page's clock, for the blinking);
    // true when it changed.
    bool update(const Machine& machine, const Playfield& page, double now_ms);
    // Would update draw anything?
    bool differs(const Machine& machine, const Playfield& page, double now_ms) const;
    const Image& image() const { return image_; }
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
    Font font_;
    Image image_;
    PageChanges changes_;
    Box changed_;
};

}  // namespace zemvo
