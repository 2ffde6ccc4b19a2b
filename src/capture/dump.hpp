// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace zemvo {

struct World;

// The state of a run as one JSON object: clock, page, cursor, beeps, queue and every field
// of the world state under its own name.
std::string dump_json(const World& world);

}  // namespace zemvo
