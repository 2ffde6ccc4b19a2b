// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// One life of the current player on a freshly framed field, ticks until he is dead, then the
// death sequence.
void play_life(World& world);
// One tick of play, the death test included. Returns false when the life has ended.
bool play_tick(World& world);
// Busy-waits 2000 units less one for every 33 points: the game speeds up as the score rises.
void tick_delay(World& world);

}  // namespace zemvo
