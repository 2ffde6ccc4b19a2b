// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// Writes both scores, the high score and the lives digit on row 0, and grants at most one
// bonus: a smiley, and every second time a spare life.
void update_status(World& world);

}  // namespace zemvo
