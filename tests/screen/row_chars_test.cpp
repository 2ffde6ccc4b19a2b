// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a row at once must say what reading its cells one by one says: which columns hold
// a character, and how many of them over several rows, in both the wide and the plain form.
#include "screen/row_chars.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fixture.hpp"

namespace zemvo {
namespace {

using testing::TestWorld;

using Row = std::array<std::uint8_t, row_bytes>;

ColumnSet columns_one_by_one(const Row& row, std::uint8_t character) {
    ColumnSet found = 0;
    for (int column = 0; column < page_columns; ++column) {
        if (row[2 * column] == character) {
            found |= column_bit(column);
        }
    }
    return found;
}

// Rows that put the character where a wide reading could go wrong: the first and last
// columns, the seams between its 16-column lanes, attributes equal to it, and zero bytes
// like those it pads the last lane with.
std::vector<Row> rows_for(std::uint8_t character) {
    std::vector<Row> rows;
    const auto row_with = [&](auto&& cell) {
        Row row{};
        for (int column = 0; column < page_columns; ++column) {
            cell(column, row[2 * column], row[2 * column + 1]);
        }
        rows.push_back(row);
    };
    const std::uint8_t other = character == 0x20 ? 0x21 : 0x20;
    row_with([&](int, std::uint8_t& c, std::uint8_t& a) {
        c = character;
        a = character;
    });
    row_with([&](int, std::uint8_t& c, std::uint8_t& a) {
        c = other;
        a = character;
    });
    row_with([&](int, std::uint8_t& c, std::uint8_t& a) {
        c = 0;
        a = 0;
    });
    for (const int column : {0, 1, 15, 16, 31, 32, 38, 39}) {
        row_with([&](int at, std::uint8_t& c, std::uint8_t& a) {
            c = at == column ? character : other;
            a = 0x03;
        });
    }
    std::uint32_t noise = 12345;
    for (int n = 0; n < 50; ++n) {
        row_with([&](int, std::uint8_t& c, std::uint8_t& a) {
            noise = noise * 1103515245U + 12345U;
            c = (noise >> 16) % 3 == 0 ? character : static_cast<std::uint8_t>(noise >> 24);
            a = static_cast<std::uint8_t>(noise >> 8);
        });
    }
    return rows;
}

TEST(RowChars, ColumnsAreTheCellsThatHoldTheCharacter) {
    for (const std::uint8_t character :
         {std::uint8_t{0x00}, EMPTY, SUN, MOULD, GROWTH_TAG, BLOCK, std::uint8_t{0xFF}}) {
        for (const Row& row : rows_for(character)) {
            const ColumnSet expected = columns_one_by_one(row, character);
            SCOPED_TRACE(::testing::Message()
                         << "character " << +character << " expected " << std::hex << expected);
            EXPECT_EQ(RowChars(row.data()).columns_of(character), expected);
            EXPECT_EQ(PortableRowChars(row.data()).columns_of(character), expected);
        }
    }
}

TEST(RowChars, TallyCountsOverRowsWithOrWithoutColumnZero) {
    for (const std::uint8_t character : {std::uint8_t{0x00}, EMPTY, MOULD, std::uint8_t{0xFF}}) {
        const std::vector<Row> rows = rows_for(character);
        for (const bool skip_column_0 : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "character " << +character << " skip " << skip_column_0);
            // The page's 25 rows at most: the wide tally's lanes hold a byte each.
            for (std::size_t first = 0; first + page_rows <= rows.size(); first += page_rows) {
                CharTally tally(character, skip_column_0);
                PortableCharTally plain(character, skip_column_0);
                unsigned expected = 0;
                for (std::size_t r = first; r < first + page_rows; ++r) {
                    tally.add(RowChars(rows[r].data()));
                    plain.add(PortableRowChars(rows[r].data()));
                    for (int column = skip_column_0 ? 1 : 0; column < page_columns; ++column) {
                        expected += rows[r][2 * column] == character ? 1U : 0U;
                    }
                }
                EXPECT_EQ(tally.total(), expected);
                EXPECT_EQ(plain.total(), expected);
            }
        }
    }
}

TEST(RowChars, RowCellsAreThePageInRowOrder) {
    TestWorld t;
    t.page.set_cell(cell_at(0, 0), 0x0102);
    t.page.set_cell(cell_at(24, 39), 0x0304);
    EXPECT_EQ(t.page.row_cells(0), t.page.bytes().data());
    EXPECT_EQ(t.page.row_cells(24)[78], 0x04);
    EXPECT_EQ(t.page.row_cells(24)[79], 0x03);
    put_cell(t.page.row_cells(7), 5, SUN_CELL);
    put_char(t.page.row_cells(7), 6, MOULD);
    EXPECT_EQ(t.page.cell(cell_at(7, 5)), SUN_CELL);
    EXPECT_EQ(t.page.cell(cell_at(7, 6)), MOULD);
    EXPECT_EQ(t.page.stray_accesses(), 0U);
}

}  // namespace
}  // namespace zemvo
