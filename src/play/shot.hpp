// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "screen/playfield.hpp"

namespace zemvo {

struct World;

// Applies the hit table to one cell: true when the cell held something a shot hits.
bool hit_cell(World& world, CellOffset cell);
// One step of the shot in flight, if any.
void move_shot(World& world);
// Fires the one shot from beside the player, if none is in flight.
void fire_shot(World& world);

}  // namespace zemvo
