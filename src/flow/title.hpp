// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace zemvo {

struct World;

// The 22 lines of rows 2 to 23, back to back: each a start column, its text and a 0 byte.
extern const std::vector<std::uint8_t> title_lines;

// The title screen; returns once a fresh key has been pressed.
void show_title(World& world);
// Moves every logo glyph on one colour, then pauses 750 units.
void cycle_logo_colours(World& world);

}  // namespace zemvo
