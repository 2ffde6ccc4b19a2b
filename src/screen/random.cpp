// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen/random.hpp"

#include "screen/world.hpp"

namespace zemvo {

std::uint16_t random_next(World& world) {
    // Multiplier 153 and increment 41 give the full period of 65536 states; the product
    // wraps at 16 bits.
    world.state.rng_state = static_cast<std::uint16_t>(world.state.rng_state * 153U + 41U);
    return world.state.rng_state;
}

}  // namespace zemvo
