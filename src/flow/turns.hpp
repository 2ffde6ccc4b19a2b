// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// Resets both players and asks how many will play.
void new_game(World& world);
// The turns, one life each, until no player has lives left; then the high-score entries.
void play_game(World& world);
// "Player" and the current player's digit, on row 10.
void show_player_label(World& world);

}  // namespace zemvo
