// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/smiley.hpp"

#include "play/spawn.hpp"
#include "screen/glyphs.hpp"
#include "screen/random.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {
constexpr std::uint16_t homing_draw_maximum = 20000;
constexpr CellOffset jump_lowest = 160;
constexpr CellOffset jump_highest = 1920;
}  // namespace

void spawn_smiley(World& world) {
    WorldState& state = world.state;
    // Any cell of rows 2 to 23; a smiley may land on the player, and hunts him from there.
    const auto cell = find_spawn_cell(world, smiley_spawn_limit, 1, [&world] {
        const std::uint16_t value = random_next(world);
        return static_cast<CellOffset>((value % 880U + 80U) * 2U);
    });
    if (cell) {
        state.smiley_pos = *cell;
        world.page.set_cell(*cell, SMILEY_CELL);
        state.smiley_active = 1;
    }
}

void step_smiley(World& world) {
    WorldState& state = world.state;
    Playfield& page = world.page;
    if (state.smiley_active != 1) {
        return;
    }
    const unsigned player_row = state.player_pos / 80U;
    const unsigned player_column = state.player_pos % 80U;
    const unsigned smiley_row = state.smiley_pos / 80U;
    const unsigned smiley_column = state.smiley_pos % 80U;

    // The homing step is always diagonal; on the player's row or column it goes down or
    // right.
    CellOffset first = state.smiley_pos;
    if (random_next(world) <= homing_draw_maximum) {
        first = step(first, smiley_row > player_row ? delta_up : delta_down);
        first = step(first, smiley_column > player_column ? delta_left : delta_right);
    }
    const std::uint16_t vertical_draw = random_next(world);
    const std::uint16_t horizontal_draw = random_next(world);
    const int vertical = (vertical_draw & 0x80U) != 0 ? -160 : 160;
    const unsigned sum = ((horizontal_draw & 0xFFU) + (horizontal_draw >> 8)) & 0xFFU;
    const int horizontal = sum >= 1 && sum <= 127 ? -4 : 4;
    const CellOffset jump = step(first, vertical + horizontal);

    if (in_wall_range(page.cell_char(first))) {
        return;
    }
    if (in_player_range(page.cell_char(first))) {
        state.player_dead = 1;
    }
    page.set_cell(state.smiley_pos, EMPTY_CELL);
    state.smiley_pos = first;
    page.set_cell(first, SMILEY_CELL);

    // The jump clears whatever lies between, the player included; only the frame stops it.
    if (jump < jump_lowest || jump > jump_highest) {
        return;
    }
    if (in_wall_range(page.cell_char(jump))) {
        return;
    }
    if (in_player_range(page.cell_char(jump))) {
        state.player_dead = 1;
    }
    page.set_cell(first, EMPTY_CELL);
    page.set_cell(jump, SMILEY_CELL);
    state.smiley_pos = jump;
}

}  // namespace zemvo
