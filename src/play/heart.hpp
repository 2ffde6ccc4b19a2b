// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// One step of the heart: a spawn test while there is none, else a fall of one row.
void step_heart(World& world);
// Places a heart in row 2. False when it had to give up (no acceptable cell in row 2).
bool spawn_heart(World& world);

}  // namespace zemvo
