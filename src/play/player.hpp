// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// The player's move from the held arrow keys, or the redraw of his arrow.
void move_player(World& world);
// The player dies when none of his four neighbours is empty or the shot.
void check_trapped(World& world);

}  // namespace zemvo
