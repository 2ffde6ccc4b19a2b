// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

namespace zemvo {

struct World;

// The one random source: a 16-bit linear congruential generator of full period, never
// reseeded. Idle key polls stir it too, so the rules' values depend on the player's timing.
std::uint16_t random_next(World& world);

}  // namespace zemvo
