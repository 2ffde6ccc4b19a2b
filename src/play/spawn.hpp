// SPDX-License-Identifier: GPL-2.0-or-later
// Where the heart, the club and the smiley appear: each draws candidate cells from the random
// source until one holds a character it may take.
#pragma once

#include <cstdint>
#include <optional>

#include "screen/playfield.hpp"
#include "screen/world.hpp"

namespace zemvo {

// The random source passes through all 65536 states in one period, so once a spawn has drawn
// that many values without success no acceptable cell will come, and it gives up instead of
// hanging the game.
inline constexpr std::uint32_t spawn_draw_limit = 65536;

// The first cell that `candidate` draws whose character is at most `highest`, or nothing
// once the draws have come to spawn_draw_limit; each call of `candidate` draws
// `draws_per_candidate` values. Anything `candidate` keeps on the way (the heart its
// position, the club its direction) stays as the last call left it.
template <typename Candidate>
std::optional<CellOffset> find_spawn_cell(const World& world, std::uint8_t highest,
                                          std::uint32_t draws_per_candidate,
                                          Candidate&& candidate) {
    for (std::uint32_t draws = 0; draws < spawn_draw_limit; draws += draws_per_candidate) {
        const CellOffset cell = candidate();
        if (world.page.cell_char(cell) <= highest) {
            return cell;
        }
    }
    return std::nullopt;
}

}  // namespace zemvo
