// SPDX-License-Identifier: GPL-2.0-or-later
// One world: the page, the game's variables and the machine they run on. Every rule is a
// free function taking the world; nothing is global, so each test builds a fresh one.
#pragma once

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
};

}  // namespace zemvo
