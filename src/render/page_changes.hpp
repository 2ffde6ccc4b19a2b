// SPDX-License-Identifier: GPL-2.0-or-later
// What of a picture of the page would look different now. A cell looks different when its
// two bytes changed since the picture was last shown, when it blinks and the blink phase
// turned, or when the cursor left it or came to it. The window presents a picture only when
// some cell would, draws and uploads only those cells, and between the game's deadlines
// sleeps instead of looking at an unchanged page; the browser's canvas takes only those
// cells too. The title's logo changes eight times a second, a tick of play a few dozen
// cells, and a paused game not at all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/page_image.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

// A rectangle of cells of the page.
struct CellRect {
    int row = 0;
    int column = 0;
    int rows = 0;
    int columns = 0;
    bool operator==(const CellRect&) const = default;
};

class PageChanges {
public:
    using Page = std::array<std::uint8_t, page_bytes>;

    // Would this page, seen so, look different from the picture last taken? Cheap enough
    // for every look of the front end: a compare of the page's 2000 bytes and of the look.
    bool differs(const Page& page, const PageLook& look) const;

    // The cells that look different, in few rectangles (near changes in a row, and changes
    // in rows one under another, share one), and the page and its look taken as shown. The
    // whole page when nothing was taken since the start or since forget().
    const std::vector<CellRect>& take(const Page& page, const PageLook& look);

    // The picture is gone (a new window size, an exposed window, lost textures): the next
    // take gives the whole page.
    void forget() { taken_ = false; }

    // Whether the page last taken holds a blinking character.
    bool blinking() const { return blinking_; }

private:
    // The look as far as it shows on this page: the blink phase only where something blinks.
    static PageLook seen(const PageLook& look, bool blinking);

    Page shown_{};
    PageLook shown_look_;
    bool taken_ = false;
    bool blinking_ = false;
    std::vector<CellRect> rects_;
};

// When the look of a still page turns next on its own, in milliseconds since the picture
// began (as page_look counts): the blink phase where something blinks, the cursor's phase
// where the machine shows it; nothing when neither.
std::optional<double> next_look_turn_ms(double since_ms, bool blinking, bool cursor_visible);

}  // namespace zemvo
