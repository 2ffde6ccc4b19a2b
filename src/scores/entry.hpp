// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// Places the current player's final score in the top ten, if it gets there, asks for a
// four-character name and saves the record.
void enter_high_score(World& world);

}  // namespace zemvo
