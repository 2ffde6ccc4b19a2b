// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/death.hpp"

#include "keyboard/command_keys.hpp"
#include "machine/pc/beep.hpp"
#include "screen/glyphs.hpp"
#include "screen/random.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {
constexpr std::uint16_t full_column_depth = 1760;  // 22 rows of 80 bytes
constexpr std::uint16_t curtain_draw_maximum = 2000;
constexpr std::size_t curtain_columns = 38;
}  // namespace

void death_sequence(World& world) {
    WorldState& state = world.state;
    Playfield& page = world.page;

    // The explosion: waves until a wave finds all eight sparks against the frame.
    state.spark_positions.fill(state.player_pos);
    unsigned blocked = 0;
    do {
        blocked = 0;
        for (std::size_t spark = 0; spark < state.spark_positions.size(); ++spark) {
            beep(world.machine);
            const CellOffset here = state.spark_positions[spark];
            const CellOffset next = step(here, WorldState::direction_deltas[spark]);
            page.set_char(here, EMPTY);
            if (in_wall_range(page.cell_char(next))) {
                ++blocked;
            } else {
                page.set_cell(next, SPARK_CELL);
                state.spark_positions[spark] = next;
            }
        }
    } while (blocked < state.spark_positions.size());

    // The curtain: each unfinished column grows down one cell with a small chance per
    // pass, and the keys are polled after every cell, so the pause works here too.
    state.curtain_depth.fill(0);
    std::size_t done = 0;
    while (done < curtain_columns) {
        for (std::size_t column = 1; column <= curtain_columns; ++column) {
            std::uint16_t& depth = state.curtain_depth[column - 1];
            if (depth == full_column_depth) {
                continue;
            }
            if (random_next(world) > curtain_draw_maximum) {
                continue;
            }
            depth = static_cast<std::uint16_t>(depth + row_bytes);
            page.set_cell(static_cast<CellOffset>(depth + row_bytes + 2 * column), MOULD_CELL);
            beep(world.machine);
            poll_keys(world);
            if (depth == full_column_depth) {
                ++done;
            }
        }
    }
}

}  // namespace zemvo
