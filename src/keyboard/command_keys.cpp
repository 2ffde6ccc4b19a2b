// SPDX-License-Identifier: GPL-2.0-or-later
#include "keyboard/command_keys.hpp"

#include "machine/pc/machine.hpp"
#include "machine/pc/scan_codes.hpp"
#include "screen/random.hpp"
#include "screen/world.hpp"

namespace zemvo {

void poll_keys(World& world) {
    Machine& machine = world.machine;
    for (;;) {
        // Every look at the queue stirs the random source, so the rules' values depend on
        // how the player times his keys.
        random_next(world);
        if (!machine.key_available()) {
            return;
        }
        std::uint16_t word = machine.read_key();
        if (word >> 8 == scan::f10) {
            // The key that ends the pause counts as a command in its turn, though not as a
            // second pause.
            world.wait_began(KeyWait::pause, 0, 0, 0);
            word = wait_key(world);
            world.wait_ended(KeyWait::pause);
        }
        const auto make = static_cast<std::uint8_t>(word >> 8);
        if (make == scan::q) {
            turn_left(world);
        }
        if (make == scan::w) {
            turn_right(world);
        }
        if (make == scan::f1) {
            world.state.auto_fire = static_cast<std::uint8_t>(1 - world.state.auto_fire);
        }
    }
}

std::uint16_t wait_key(World& world) {
    Machine& machine = world.machine;
    for (;;) {
        random_next(world);
        if (machine.key_available()) {
            return machine.read_key();
        }
        machine.delay(Machine::idle_look_units);
    }
}

void turn_left(World& world) {
    auto& facing = world.state.facing;
    facing = facing == 0 ? 3 : static_cast<std::uint8_t>(facing - 1);
}

void turn_right(World& world) {
    auto& facing = world.state.facing;
    facing = facing + 1 == 4 ? 0 : static_cast<std::uint8_t>(facing + 1);
}

}  // namespace zemvo
