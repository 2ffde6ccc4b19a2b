// SPDX-License-Identifier: GPL-2.0-or-later
// The name prompt's four slots, drawn apart. The game writes each slot as an underscore,
// and in most fonts an underscore's stroke runs the whole width of its cell, so four of them
// side by side read as one line and the player cannot tell that four characters are asked
// for. In the picture only -- the page's bytes stay as the game wrote them -- each slot's
// stroke is drawn a pixel short at both ends.
#pragma once

#include <cstdint>
#include <span>

#include "render/font.hpp"
#include "render/page_image.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

// Whether the font's underscore needs it: a stroke that reaches both sides of the cell, in a
// cell wide enough to keep a stroke when a pixel goes at each end.
bool slots_run_together(const Font& font);

// Over `image` (as render_page drew `page`), the underscores among the `length` cells from
// row, column drawn apart; cells outside the page and other characters are left as drawn.
void draw_slots_apart(std::span<const std::uint8_t, page_bytes> page, const Font& font, int row,
                      int column, int length, Image& image);

}  // namespace zemvo
