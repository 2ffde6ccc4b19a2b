// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// One step of the club: a spawn test while there is none, then one cell along its row.
void step_club(World& world);
// Places a club at one end of a random row. False when it had to give up.
bool spawn_club(World& world);

}  // namespace zemvo
