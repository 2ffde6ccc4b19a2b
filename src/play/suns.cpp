// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/suns.hpp"

#include <algorithm>
#include <array>

#include "screen/glyphs.hpp"
#include "screen/row_chars.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

constexpr int first_interior_row = 2;
constexpr int last_page_row = 24;
constexpr int right_frame_column = 39;
// The vertical pass leaves the frame's columns alone.
constexpr ColumnSet interior_columns =
    all_columns & ~column_bit(0) & ~column_bit(right_frame_column);

// The columns each scan of a row meets, which depend on the player's column alone.
struct Scans {
    ColumnSet counted;    // every cell the scans meet, where the mould is counted
    ColumnSet leftward;   // the cells the scan left of the player meets; their suns step right
    ColumnSet rightward;  // the cells the scan right of the player meets; their suns step left
};

Scans scans_for(int player_column) {
    // The leftward scan stops at column 1, short of the frame, unless it starts there: from
    // column 1 it meets column 0 alone. The rightward scan runs into the frame's column 39.
    const ColumnSet leftward = player_column >= 2 ? columns_before(player_column) & ~column_bit(0)
                                                  : columns_before(player_column);
    const ColumnSet rightward = all_columns & ~columns_before(player_column + 1);
    return {leftward | column_bit(player_column) | rightward, leftward, rightward};
}

// Left of the player the scan runs from his column outward and a sun steps right into an
// empty cell. The cell to its right is as the scan left it: empty if it was, or if the sun
// there has just stepped on. So a sun with an empty cell on its right moves, and so does
// each sun in the unbroken line behind it. The spans double, each step joining the suns
// that stand behind a moving one within twice the reach of the step before.
[[gnu::always_inline]] inline ColumnSet moving_right(ColumnSet suns, ColumnSet empty) {
    ColumnSet moving = suns & (empty >> 1U);
    if ((suns & (suns >> 1U)) == 0) {
        return moving;  // no two suns side by side: each moves alone or not at all
    }
    ColumnSet line = suns;  // bit c: columns c .. c + span - 1 all hold suns
    moving |= line & (moving >> 1U);
    line &= line >> 1U;
    moving |= line & (moving >> 2U);
    line &= line >> 2U;
    moving |= line & (moving >> 4U);
    line &= line >> 4U;
    moving |= line & (moving >> 8U);
    line &= line >> 8U;
    moving |= line & (moving >> 16U);
    line &= line >> 16U;
    return moving | (line & (moving >> 32U));
}

// The same right of the player, where the suns step left and the lines trail to the right.
// There a line that moves starts at its lowest column, so one addition runs a carry through
// it and clears it, and stops at the first column past it.
[[gnu::always_inline]] inline ColumnSet moving_left(ColumnSet suns, ColumnSet empty) {
    const ColumnSet leading = suns & (empty << 1U);
    return suns & ~(suns + leading);
}

// A row after its scans: where its cells are, and which of them hold a sun or are empty.
struct ScannedRow {
    std::uint8_t* cells;
    ColumnSet suns;
    ColumnSet empty;
};

// Both scans of a row, read from the row's characters at once. A row without a sun where
// a scan looks only has its mould counted.
[[gnu::always_inline]] inline ScannedRow row_scans(Playfield& page, int row, const Scans& scans,
                                                   CharTally& mould) {
    std::uint8_t* cells = page.row_cells(row);
    const RowChars chars(cells);
    const ColumnSet suns = chars.columns_of(SUN);
    ColumnSet empty = chars.columns_of(EMPTY);
    // A sun steps only into an empty cell, so the scans meet the row's mould as it stood.
    mould.add(chars);
    if ((suns & (scans.leftward | scans.rightward)) == 0) {
        return {cells, suns, empty};
    }

    const ColumnSet to_right = moving_right(suns & scans.leftward, empty);
    const ColumnSet right_arrivals = to_right << 1U;
    empty = (empty | to_right) & ~right_arrivals;
    // The rightward scan runs second: it finds the player's column as the leftward one left it.
    const ColumnSet to_left = moving_left(suns & scans.rightward, empty);
    const ColumnSet left_arrivals = to_left >> 1U;
    empty = (empty | to_left) & ~left_arrivals;

    // Each sun leaves its colour under a blank and becomes a whole sun in the next cell. The
    // suns of a line are written from its head back, so each blank left in a line is filled
    // by the sun behind it, as the scans do it.
    for_each_column_downward(to_right, [cells](int column) {
        put_char(cells, column, EMPTY);
        put_cell(cells, column + 1, SUN_CELL);
    });
    for_each_column(to_left, [cells](int column) {
        put_char(cells, column, EMPTY);
        put_cell(cells, column - 1, SUN_CELL);
    });
    return {cells, (suns & ~(to_right | to_left)) | right_arrivals | left_arrivals, empty};
}

// The vertical pass moves a row's suns one row toward the player, into a row that has been
// scanned already, so a sun makes at most one step across and one step along per call. Each
// sun has a cell of its own in the nearer row, so the order of the columns does not matter.
[[gnu::always_inline]] inline void vertical_pass(ScannedRow& row, ScannedRow& nearer) {
    const ColumnSet stepping = row.suns & nearer.empty & interior_columns;
    for_each_column(stepping, [&row, &nearer](int column) {
        put_cell(nearer.cells, column, SUN_CELL);
        put_char(row.cells, column, EMPTY);
    });
    row.suns &= ~stepping;
    row.empty |= stepping;
    nearer.suns |= stepping;
    nearer.empty &= ~stepping;
}

}  // namespace

void drift_suns(World& world) {
    Playfield& page = world.page;
    WorldState& state = world.state;
    const int player_row = row_of(state.player_pos);
    const Scans scans = scans_for(column_of(state.player_pos));
    // The scans count the mould of every column they meet: column 0 only from a player in
    // column 0 or 1.
    CharTally mould(MOULD, (scans.counted & column_bit(0)) == 0);

    // Each row as its scans and vertical pass leave it; the last entry stands for the row
    // below the page, which holds nothing a sun could step into (reached only by a player
    // off the page, which no game has).
    std::array<ScannedRow, page_rows + 1> rows;
    rows[page_rows] = {nullptr, 0, 0};
    if (player_row <= last_page_row) {
        rows[player_row] = row_scans(page, player_row, scans, mould);
    }
    // Upward phase: the rows above, nearest first, down to row 2 (or the top frame row alone
    // when the player stands in row 2).
    const int upward_last = player_row > first_interior_row ? first_interior_row : 1;
    for (int row = std::min(player_row - 1, last_page_row); row >= upward_last; --row) {
        rows[row] = row_scans(page, row, scans, mould);
        vertical_pass(rows[row], rows[row + 1]);
    }
    // Downward phase: the rows below, nearest first, to the bottom frame row.
    for (int row = player_row + 1; row <= last_page_row; ++row) {
        rows[row] = row_scans(page, row, scans, mould);
        vertical_pass(rows[row], rows[row - 1]);
    }
    state.mould_count = static_cast<std::uint16_t>(mould.total());
}

}  // namespace zemvo
