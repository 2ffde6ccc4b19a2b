// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/mould.hpp"

#include <array>
#include <bit>

#include "screen/glyphs.hpp"
#include "screen/row_chars.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {
constexpr int last_column = page_columns - 1;
}  // namespace

void grow_mould(World& world) {
    Playfield& page = world.page;

    // First tag the cells the mould is about to fill. Mould created by this call is tagged,
    // not mould yet, so it cannot spread again before the call is over: each generation
    // grows exactly one ring. A tag never makes or takes mould, so which cells get one
    // follows from the page as it stands before the first.
    // The mould of each row, with a row of none above and below: off the page counts as
    // occupied, so mould never grows out of the world.
    std::array<ColumnSet, page_rows + 2> mould{};
    std::array<ColumnSet, page_rows> empty{};
    for (int row = 0; row < page_rows; ++row) {
        const RowChars chars(page.row_cells(row));
        mould[row + 1] = chars.columns_of(MOULD);
        empty[row] = chars.columns_of(EMPTY);
    }
    for (int row = 0; row < page_rows; ++row) {
        const ColumnSet above = mould[row];
        const ColumnSet here = mould[row + 1];
        const ColumnSet below = mould[row + 2];
        // The page is one run of cells: left of column 0 lies column 39 of the row above,
        // right of column 39 column 0 of the row below.
        const ColumnSet beside =
            here << 1U | here >> 1U | above >> last_column | (below & column_bit(0)) << last_column;
        const ColumnSet tagged = empty[row] & (beside | above | below);
        std::uint8_t* cells = page.row_cells(row);
        for_each_column(tagged, [cells](int column) { put_char(cells, column, GROWTH_TAG); });
    }

    // Then age every cell by one stage: tag to mould, mould to block, block to sun.
    unsigned grown = 0;
    for (int row = 0; row < page_rows; ++row) {
        std::uint8_t* cells = page.row_cells(row);
        const RowChars chars(cells);
        const ColumnSet tags = chars.columns_of(GROWTH_TAG);
        const ColumnSet old_mould = chars.columns_of(MOULD);
        const ColumnSet blocks = chars.columns_of(BLOCK);
        grown += static_cast<unsigned>(std::popcount(tags));
        for_each_column(tags, [cells](int column) { put_cell(cells, column, MOULD_CELL); });
        for_each_column(old_mould, [cells](int column) { put_cell(cells, column, BLOCK_CELL); });
        for_each_column(blocks, [cells](int column) { put_cell(cells, column, SUN_CELL); });
    }
    world.state.mould_count = static_cast<std::uint16_t>(grown);
}

}  // namespace zemvo
