// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// The end of a life: eight sparks fly out of the player's cell to the frame, then a curtain
// of mould fills the field from the top, column by column.
void death_sequence(World& world);

}  // namespace zemvo
