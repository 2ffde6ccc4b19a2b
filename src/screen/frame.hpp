// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// Every cell of the page, the status line included, becomes a green blank.
void clear_screen(World& world);
// A cleared page with the frame round the field and the status line on row 0.
void draw_frame(World& world);

}  // namespace zemvo
