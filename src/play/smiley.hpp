// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// Places the bonus smiley on a random cell of rows 2 to 23. A smiley already on the field
// is left where it stands, as a glyph that nothing moves.
void spawn_smiley(World& world);
// The smiley hunts: perhaps a diagonal step toward the player, then a random jump.
void step_smiley(World& world);

}  // namespace zemvo
