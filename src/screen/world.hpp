// SPDX-License-Identifier: GPL-2.0-or-later
// One world: the page, the game's variables and the machine they run on. Every rule is a
// free function taking the world; nothing is global, so each test builds a fresh one.
#pragma once

#include "screen/key_waits.hpp"
#include "screen/playfield.hpp"
#include "screen/world_state.hpp"

namespace zemvo {

class Machine;

struct World {
    explicit World(Machine& machine);
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Machine& machine;
    Playfield& page;  // the machine's video memory: the picture is the world
    WorldState state;
    // Told when the game begins and ends waiting for the player; none in a bare world.
    KeyWaitListener* waits = nullptr;

    void wait_began(KeyWait wait, int row, int column, int length) const {
        if (waits != nullptr) {
            waits->wait_began(wait, row, column, length);
        }
    }
    void wait_ended(KeyWait wait) const {
        if (waits != nullptr) {
            waits->wait_ended(wait);
        }
    }
};

}  // namespace zemvo
