// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen/world.hpp"

#include "machine/pc/machine.hpp"
#include "scores/record.hpp"

namespace zemvo {

WorldState::WorldState() {
    // Until a record has been read the built-in table stands, in a block of our own.
    record_block = default_record_block();
    take_table(*this, record_block);
}

World::World(Machine& machine_in) : machine(machine_in), page(machine_in.video()) {}

}  // namespace zemvo
