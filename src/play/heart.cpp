// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/heart.hpp"

#include "machine/pc/beep.hpp"
#include "play/mould.hpp"
#include "play/spawn.hpp"
#include "screen/glyphs.hpp"
#include "screen/random.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {
constexpr std::uint16_t spawn_draw_minimum = 50000;
constexpr unsigned trail_limit = 15;  // 16 of the 256 byte sums leave mould behind
constexpr std::uint16_t shot_points = 100;
}  // namespace

bool spawn_heart(World& world) {
    WorldState& state = world.state;
    // Each candidate is a cell of row 2, kept in heart_pos as it is drawn.
    const auto cell = find_spawn_cell(world, heart_club_spawn_limit, 1, [&world, &state] {
        const std::uint16_t value = random_next(world);
        state.heart_pos = static_cast<CellOffset>(interior_first + 2 * (value % 38));
        return state.heart_pos;
    });
    if (!cell) {
        return false;
    }
    world.page.set_cell(*cell, HEART_CELL);
    state.heart_active = 1;
    return true;
}

void step_heart(World& world) {
    WorldState& state = world.state;
    Playfield& page = world.page;
    bool falling = state.heart_active == 1;
    for (;;) {
        if (!falling) {
            // Hearts come only while the field holds little mould; the limit rises with
            // every bonus.
            if (state.mould_count >= state.bonus_threshold / 1000) {
                return;
            }
            if (random_next(world) < spawn_draw_minimum) {
                return;
            }
            if (!spawn_heart(world)) {
                return;
            }
        }

        // The fall step; a heart that ends on its own account seeds a generation of mould
        // and a new one may appear at once.
        beep(world.machine);
        if (page.cell_char(state.heart_pos) != HEART) {
            state.heart_active = 0;
            grow_mould(world);
            falling = false;
            continue;
        }
        const std::uint16_t value = random_next(world);
        const unsigned sum = ((value & 0xFFU) + (value >> 8)) & 0xFFU;
        page.set_cell(state.heart_pos, sum <= trail_limit ? MOULD_CELL : EMPTY_CELL);
        const CellOffset below = step(state.heart_pos, delta_down);
        const std::uint8_t ahead = page.cell_char(below);
        if (ahead == FRAME_HORIZONTAL) {
            // At the bottom: the next fall step finds its trail and ends it.
            falling = true;
            continue;
        }
        if (ahead == SHOT) {
            state.score = static_cast<std::uint16_t>(state.score + shot_points);
            state.heart_active = 0;
            state.shot_step = 0;  // shot_pos is left as it was
            page.set_cell(below, EMPTY_CELL);
            grow_mould(world);
            falling = false;
            continue;
        }
        if (in_player_range(ahead)) {
            state.player_dead = 1;
        }
        beep(world.machine);
        page.set_cell(below, HEART_CELL);
        state.heart_pos = below;
        return;
    }
}

}  // namespace zemvo
