// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// Every sun drifts at most one column and one row toward the player; the same scan recounts
// the mould into mould_count.
void drift_suns(World& world);

}  // namespace zemvo
