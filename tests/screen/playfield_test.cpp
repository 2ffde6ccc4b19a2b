// SPDX-License-Identifier: GPL-2.0-or-later
// The page as world model: cell layout, the frame, clearing and the random source.
#include <gtest/gtest.h>

#include <string>

#include "fixture.hpp"
#include "screen/random.hpp"

namespace zemvo {
namespace {

using testing::TestWorld;

TEST(Playfield, CellWordIsCharacterThenAttributeInPageOrder) {
    TestWorld t;
    t.page.set_cell(cell_at(3, 7), 0x1CB1);
    // Rows are 40 cells of two bytes, so this is 2 * (3 * 40 + 7) = 254, with the character at 254
    // and the attribute at 255.
    const CellOffset at = cell_at(3, 7);
    EXPECT_EQ(t.page.bytes()[at], 0xB1);
    EXPECT_EQ(t.page.bytes()[at + 1], 0x1C);
    EXPECT_EQ(t.page.cell_char(at), 0xB1);
    EXPECT_EQ(t.page.cell_attr(at), 0x1C);

    // Single-byte writes leave the other byte of the cell alone, and the neighbours too.
    t.page.set_char(at, 0x0F);
    EXPECT_EQ(t.page.cell(at), 0x1C0F);
    t.page.set_attr(at, 0x03);
    EXPECT_EQ(t.page.cell(at), 0x030F);
    // Steps count bytes, so the cells to the left and right are 2 away, at 252 and 256.
    EXPECT_EQ(t.page.cell(step(at, -2)), 0x0000);
    EXPECT_EQ(t.page.cell(step(at, 2)), 0x0000);
}

TEST(Playfield, OffsetsOfPlaces) {
    struct Case {
        int row, column;
        CellOffset offset;
    };
    for (const Case c : {Case{12, 20, 1000}, Case{2, 1, 162}, Case{23, 38, 1916}, Case{0, 0, 0},
                         Case{24, 39, 1998}, Case{1, 39, 158}}) {
        // The offset is 2 * (40 * row + column): row 12, column 20 gives 2 * 500 = 1000. The two
        // checks after it go back from the offset to the place.
        EXPECT_EQ(cell_at(c.row, c.column), c.offset) << c.row << "," << c.column;
        EXPECT_EQ(row_of(c.offset), c.row);
        EXPECT_EQ(column_of(c.offset), c.column);
    }
    EXPECT_EQ(player_start, 1000);
    EXPECT_EQ(interior_first, 162);
    EXPECT_EQ(interior_last, 1916);
    // Deltas wrap at 16 bits, as the positions do.
    EXPECT_EQ(step(0, -80), 0xFFB0);
    // A row is 80 bytes and a column 2, so 82 goes one down and one right, from row 12, column 20
    // to row 13, column 21.
    EXPECT_EQ(step(1000, 82), 1082);
}

// An offset outside the page is a fault in a rule; it must never reach memory beyond the page.
TEST(Playfield, StrayOffsetNeverTouchesMemoryOutsideThePage) {
#ifdef NDEBUG
    // With NDEBUG set, a stray access is ignored and counted, and a read gives 0; without it, the
    // program dies at the access, as the other branch expects.
    TestWorld t;
    t.page.set_cell(1998, 0x0220);
    // The first offset past the end, the odd second byte of the last cell, one far beyond the
    // page, and an odd one inside it.
    for (const CellOffset stray :
         {CellOffset{2000}, CellOffset{1999}, CellOffset{0xFFFE}, CellOffset{1001}}) {
        t.page.set_cell(stray, 0x4141);
        t.page.set_char(stray, 0x41);
        t.page.set_attr(stray, 0x41);
        EXPECT_EQ(t.page.cell_char(stray), 0);
        EXPECT_EQ(t.page.cell_attr(stray), 0);
    }
    // Each of the four offsets meets three writes and two reads, and reads count too: 20 in all.
    EXPECT_EQ(t.page.stray_accesses(), 4U * 5U);
    EXPECT_EQ(t.page.cell(1998), 0x0220);
    EXPECT_EQ(t.page.cell(1000), 0x0000);  // the odd offset 1001 did not reach into a cell
#else
    // The statement runs in a child process, so the death does not end the test run, and the text
    // must appear in its error output.
    EXPECT_DEATH(
        {
            TestWorld t;
            t.page.set_cell(2000, 0x4141);
        },
        "outside the page");
#endif
}

TEST(Frame, EveryCellAfterDrawFrame) {
    TestWorld t;
    t.state.bonus_threshold = 5000;  // no bonus falls due, so the field stays empty
    // Leftovers in the field and on the status line, which drawing the frame has to overwrite.
    t.put(12, 20, 0x0618);
    t.put(0, 0, 0x0F41);
    t.frame();

    const std::string status = " 00000  0  Zemvo  High-00000     00000  ";
    for (int row = 0; row < page_rows; ++row) {
        for (int column = 0; column < page_columns; ++column) {
            std::uint8_t expected = EMPTY;
            const bool side = column == 0 || column == 39;
            if (row == 0) {
                expected = static_cast<std::uint8_t>(status[static_cast<std::size_t>(column)]);
            } else if (row == 1 || row == 24) {
                // Zero marks a corner, which the loop skips; the four corners are checked by
                // offset below.
                expected = side ? 0 : FRAME_HORIZONTAL;
            } else if (side) {
                expected = FRAME_VERTICAL;
            }
            if (expected != 0) {
                ASSERT_EQ(t.at(row, column), cell_word(0x02, expected)) << row << "," << column;
            }
        }
    }
    EXPECT_EQ(t.page.cell(80), 0x02C9);
    EXPECT_EQ(t.page.cell(158), 0x02BB);
    EXPECT_EQ(t.page.cell(1920), 0x02C8);
    EXPECT_EQ(t.page.cell(1998), 0x02BC);
    EXPECT_EQ(t.page.cell(160), 0x02BA);
    EXPECT_EQ(t.page.cell(238), 0x02BA);
    // The loop compares with the named constants; these literal words also fail if a constant
    // itself changes.
    EXPECT_EQ(t.page.cell(162), 0x0220);
}

TEST(Frame, ClearScreenBlanksTheStatusLineToo) {
    TestWorld t;
    t.frame();
    t.put(0, 5, 0x0F31);
    t.put(12, 20, 0x0618);
    // Already a blank, but with another attribute: clearing must reset the attribute as well as
    // the character.
    t.put(5, 5, 0x0320);
    clear_screen(t.world);
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        ASSERT_EQ(t.page.cell(offset), 0x0220) << "offset " << offset;
    }
}

TEST(Random, SequenceFromInitialState) {
    TestWorld t;
    EXPECT_EQ(t.state.rng_state, 0x0E5B);
    EXPECT_EQ(random_next(t.world), 0x948C);
    EXPECT_EQ(random_next(t.world), 0xC7D5);
    EXPECT_EQ(random_next(t.world), 0x6E76);
    // The number returned is the new state itself, so one result fully determines the next.
    EXPECT_EQ(t.state.rng_state, 0x6E76);
}

TEST(Random, PassesThroughEveryStateBeforeRepeating) {
    TestWorld t;
    std::uint32_t steps = 0;
    // The state starts at the value the loop waits for, so a step must come before the test.
    do {
        random_next(t.world);
        ++steps;
    } while (t.state.rng_state != 0x0E5B && steps <= 65536);
    // A shorter cycle would stop the loop early, and one that never comes back to the start would
    // end it at 65537. Exactly 65536 means each 16-bit value, zero included, came up once.
    EXPECT_EQ(steps, 65536U);
}

}  // namespace
}  // namespace zemvo
