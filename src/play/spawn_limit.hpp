// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

namespace zemvo {

// A spawn draws cells until one is acceptable. The random source passes through all 65536
// states in one period, so once a spawn has drawn that many values without success no
// acceptable cell will come, and it gives up instead of hanging the game.
inline constexpr std::uint32_t spawn_draw_limit = 65536;

}  // namespace zemvo
