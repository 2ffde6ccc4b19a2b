// SPDX-License-Identifier: GPL-2.0-or-later
// The command keys: F10 pauses, Q and W turn the player, F1 toggles auto-fire.
#pragma once

#include <cstdint>

namespace zemvo {

struct World;

// Empties the key queue without waiting, acting on the command keys.
void poll_keys(World& world);
// Waits for the next key and returns its key word.
std::uint16_t wait_key(World& world);
void turn_left(World& world);
void turn_right(World& world);

}  // namespace zemvo
