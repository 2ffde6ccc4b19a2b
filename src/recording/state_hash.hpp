// SPDX-License-Identifier: GPL-2.0-or-later
// The hash of a run's state that a recording's check lines carry: 64-bit FNV-1a over the
// dump's fields, in the dump's order, each number as little-endian bytes of its own width
// (docs/recordings.md gives the order byte by byte). The same code in every build, so a
// recording made in the browser checks natively and the other way round.
#pragma once

#include <cstdint>

namespace zemvo {

struct World;

std::uint64_t state_hash(const World& world);

}  // namespace zemvo
