// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/club.hpp"

#include "machine/pc/beep.hpp"
#include "play/spawn.hpp"
#include "screen/glyphs.hpp"
#include "screen/random.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

constexpr std::uint16_t spawn_draw_maximum = 750;
constexpr std::uint16_t shot_points = 25;

// What a passing club leaves behind: the thing it ran into, one stage on in the cycle
// mould -> block -> sun -> mould, one cell back along its way.
std::uint16_t left_behind(std::uint8_t ahead) {
    switch (ahead) {
    case MOULD:
        return BLOCK_CELL;
    case BLOCK:
        return SUN_CELL;
    case SUN:
        return MOULD_CELL;
    default:
        return EMPTY_CELL;
    }
}

}  // namespace

bool spawn_club(World& world) {
    WorldState& state = world.state;
    // Two values per candidate: the row, then the side it enters from.
    const auto cell = find_spawn_cell(world, heart_club_spawn_limit, 2, [&world, &state] {
        const unsigned row_index = random_next(world) % 22U;
        const bool from_left = (random_next(world) & 1U) != 0;
        state.club_step = from_left ? 2 : -2;
        return static_cast<CellOffset>(row_index * row_bytes + (from_left ? 162U : 236U));
    });
    if (!cell) {
        return false;
    }
    state.club_pos = *cell;
    world.page.set_cell(*cell, CLUB_CELL);
    return true;
}

void step_club(World& world) {
    WorldState& state = world.state;
    Playfield& page = world.page;
    if (state.club_step == 0) {
        if (random_next(world) > spawn_draw_maximum) {
            return;
        }
        if (!spawn_club(world)) {
            state.club_step = 0;
            return;
        }
    }
    const CellOffset here = state.club_pos;
    if (page.cell_char(here) != CLUB) {
        // Taken by another actor: the club is gone, and whatever stands there now shows in
        // green until it is drawn again.
        state.club_step = 0;
        page.set_attr(here, 0x02);
        return;
    }
    const CellOffset ahead = step(here, state.club_step > 0 ? delta_right : delta_left);
    const std::uint8_t thing = page.cell_char(ahead);
    page.set_cell(here, left_behind(thing));
    if (thing == SHOT) {
        state.club_step = 0;
        state.score = static_cast<std::uint16_t>(state.score + shot_points);
        state.shot_pos = 0;
        state.shot_step = 0;
        page.set_cell(ahead, EMPTY_CELL);
        return;
    }
    if (thing == FRAME_VERTICAL) {
        state.club_step = 0;
        return;
    }
    if (in_player_range(thing)) {
        state.player_dead = 1;
    }
    beep(world.machine);
    page.set_cell(ahead, CLUB_CELL);
    state.club_pos = ahead;
}

}  // namespace zemvo
