// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// One generation: mould spreads into its empty neighbours and hardens into blocks, blocks
// turn into suns. mould_count becomes the number of new mould cells.
void grow_mould(World& world);

}  // namespace zemvo
