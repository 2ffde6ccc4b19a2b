// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/suns.hpp"

#include "screen/glyphs.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

constexpr int first_interior_row = 2;
constexpr int last_page_row = 24;
constexpr int first_interior_column = 1;
constexpr int last_interior_column = 38;
constexpr int right_frame_column = 39;

// A sun steps into an empty cell; the cell it leaves keeps the sun's colour under a blank,
// which every rule still reads as empty.
void move_sun(Playfield& page, CellOffset from, CellOffset to) {
    page.set_cell(to, SUN_CELL);
    page.set_char(from, EMPTY);
}

void count_mould(const Playfield& page, CellOffset cell, WorldState& state) {
    if (page.cell_char(cell) == MOULD) {
        ++state.mould_count;
    }
}

// Both scans of a row run outward from the player's column, so a sun that has moved lies
// behind the scan and is not met twice.
void row_scans(Playfield& page, WorldState& state, int row, int player_column) {
    count_mould(page, cell_at(row, player_column), state);
    for (int column = player_column - 1; column >= 0; --column) {
        const CellOffset cell = cell_at(row, column);
        count_mould(page, cell, state);
        const CellOffset right = step(cell, delta_right);
        if (page.cell_char(cell) == SUN && page.cell_char(right) == EMPTY) {
            move_sun(page, cell, right);
        }
        if (column <= first_interior_column) {
            break;
        }
    }
    for (int column = player_column + 1; column <= right_frame_column; ++column) {
        const CellOffset cell = cell_at(row, column);
        count_mould(page, cell, state);
        const CellOffset left = step(cell, delta_left);
        if (page.cell_char(cell) == SUN && page.cell_char(left) == EMPTY) {
            move_sun(page, cell, left);
        }
    }
}

// The vertical pass moves a row's suns one row toward the player, into a row that has been
// scanned already, so a sun makes at most one step across and one step along per call.
void vertical_pass(Playfield& page, int row, int toward) {
    for (int column = first_interior_column; column <= last_interior_column; ++column) {
        const CellOffset cell = cell_at(row, column);
        const CellOffset target = step(cell, toward);
        if (page.cell_char(cell) == SUN && page.cell_char(target) == EMPTY) {
            move_sun(page, cell, target);
        }
    }
}

}  // namespace

void drift_suns(World& world) {
    Playfield& page = world.page;
    WorldState& state = world.state;
    const int player_row = row_of(state.player_pos);
    const int player_column = column_of(state.player_pos);
    state.mould_count = 0;

    row_scans(page, state, player_row, player_column);
    // Upward phase: the rows above, nearest first, down to row 2 (or the top frame row alone
    // when the player stands in row 2).
    for (int row = player_row - 1; row >= 1; --row) {
        row_scans(page, state, row, player_column);
        vertical_pass(page, row, delta_down);
        if (row <= first_interior_row) {
            break;
        }
    }
    // Downward phase: the rows below, nearest first, to the bottom frame row.
    for (int row = player_row + 1; row <= last_page_row; ++row) {
        row_scans(page, state, row, player_column);
        vertical_pass(page, row, delta_up);
    }
}

}  // namespace zemvo
