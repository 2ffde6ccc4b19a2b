// SPDX-License-Identifier: GPL-2.0-or-later
// Mould growth and the drift of the suns.
#include "play/mould.hpp"

#include <gtest/gtest.h>

#include "play/suns.hpp"
#include "play_helpers.hpp"
#include "screen/frame.hpp"

namespace zemvo {
namespace {

using testing::paint;
using testing::Picture;
using testing::picture_like;
using testing::TestWorld;

// Draws a small piece of the field from a text picture, runs grow_mould or drift_suns once, and
// compares the same rectangle, read back as text, with a second picture. The pictures carry
// characters only, so colours, cells outside the rectangle and accesses off the page have tests of
// their own. Both functions leave their result in mould_count as well, the new mould for
// grow_mould and all mould on the field for drift_suns, and several tests load it with a wrong
// number first to show that the old total is not carried over.
struct GrowCase {
    const char* name;
    // The field cell of the picture's top left character.
    int top, left;
    Picture before;
    // Also sets the size of the rectangle read back, whose width is taken from the first row, so
    // all rows need the same length.
    Picture after;
    // Counts growth on the whole page, not just in the picture: a mould cell in the picture's
    // corner still gives 4.
    std::uint16_t mould_count;
};

// clang-format off
const GrowCase grow_cases[] = {
    {"a lone mould cell spreads to its four neighbours", 5, 5,
     {".....",
      ".....",
      "..m..",
      ".....",
      "....."},
     {".....",
      "..m..",
      ".m#m.",
      "..m..",
      "....."},
     4},
    {"one ring per call: new mould to the right and below does not spread again", 5, 5,
     {"m....",
      ".....",
      "....."},
     {"#m...",
      "m....",
      "....."},
     4},  // (4, 5) and (5, 4), outside the picture, grow too
    {"a cell between two mould cells becomes mould once", 5, 5,
     {".....",
      ".m.m.",
      "....."},
     {".m.m.",
      "m#m#m",
      ".m.m."},
     7},
    {"blocks turn to suns and suns stay", 5, 5,
     {"#o#"},
     {"ooo"},
     0},
    {"only empty neighbours are taken", 5, 5,
     {".h.",
      "cmP",
      ".*."},
     {".h.",
      "c#P",
      ".*."},
     0},
    {"mould, block, sun in one call", 5, 5,
     {"m#o"},
     {"#oo"},
     3},  // above, left of and below the mould cell
    {"mould beside the frame never grows into it", 1, 0,
     {"===",
      "=m.",
      "=.."},
     {"===",
      "=#m",
      "=m."},
     2},
};
// clang-format on

TEST(GrowMould, Cases) {
    for (const GrowCase& c : grow_cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        paint(t, c.top, c.left, c.before);
        // A count that was added to instead of started afresh would show at once: the case without
        // growth would give 999 and not 0.
        t.state.mould_count = 999;
        grow_mould(t.world);
        EXPECT_EQ(picture_like(t, c.top, c.left, c.after), c.after);
        EXPECT_EQ(t.state.mould_count, c.mould_count);
        // Goes over the whole page in steps of 2, one character and one colour byte per cell, so a
        // tag left outside the picture is found too.
        for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
            ASSERT_NE(t.page.cell_char(offset), GROWTH_TAG) << "no tag survives the call";
        }
    }
}

// Compares whole words, which the pictures cannot do. The new mould must bring its own colour and
// not keep the 3 of the blank it replaces.
TEST(GrowMould, NewMouldIsAWholeMouldCellAndBlanksOfAnyColourAreEmpty) {
    TestWorld t;
    testing::quiet_frame(t);
    t.put(5, 5, MOULD_CELL);
    t.put(5, 6, 0x0320);  // the blank a sun leaves behind
    grow_mould(t.world);
    EXPECT_EQ(t.at(5, 6), MOULD_CELL);
    EXPECT_EQ(t.at(5, 5), BLOCK_CELL);
}

TEST(GrowMould, TwoCallsGrowTwoRings) {
    TestWorld t;
    testing::quiet_frame(t);
    t.put(10, 10, MOULD_CELL);
    grow_mould(t.world);
    grow_mould(t.world);
    // clang-format off
    const Picture expected = {
        ".......",
        "...m...",
        "..m#m..",
        ".m#o#m.",
        "..m#m..",
        "...m...",
        ".......",
    };
    // clang-format on
    EXPECT_EQ(picture_like(t, 7, 7, expected), expected);
    // Only the second ring is counted. The first call's four mould cells have become blocks and
    // the cell in the middle, a block after the first call, is now a sun.
    EXPECT_EQ(t.state.mould_count, 8);
}

// Mould standing on the page's edge (never in play, but the rule must stay on the page):
// neighbours off the page count as occupied.
TEST(GrowMould, NeighboursOffThePageAreNotEmpty) {
    TestWorld t;
    // Clears the page without drawing a frame, so the corner cells have blank neighbours to grow
    // into.
    clear_screen(t.world);
    t.put(0, 0, MOULD_CELL);
    t.put(24, 39, MOULD_CELL);
    grow_mould(t.world);
    EXPECT_EQ(t.at(0, 1), MOULD_CELL);
    EXPECT_EQ(t.at(1, 0), MOULD_CELL);
    EXPECT_EQ(t.at(24, 38), MOULD_CELL);
    EXPECT_EQ(t.at(23, 39), MOULD_CELL);
    // Each corner has two neighbours on the page, which makes 2 + 2 = 4.
    EXPECT_EQ(t.state.mould_count, 4);
    EXPECT_EQ(t.page.stray_accesses(), 0U);
}

// A sun steps sideways first and then up or down from its new column. With the shot at (11, 19), a
// sun at (10, 18) moves to (10, 19) and is stopped there; taking the vertical step first would
// have put it at (11, 18).
struct DriftCase {
    const char* name;
    int top, left;
    Picture before;  // holds the player
    Picture after;
};

// clang-format off
const DriftCase drift_cases[] = {
    {"a sun two cells left in the player's row comes beside him", 12, 17,
     {"o.P"},
     {".oP"}},
    {"a sun beside the player stays", 12, 18,
     {"oPo"},
     {"oPo"}},
    {"a sun right of the player moves left", 12, 20,
     {"P.o"},
     {"Po."}},
    {"a sun three up and three left moves diagonally", 9, 17,
     {"o...",
      "....",
      "....",
      "...P"},
     {"....",
      ".o..",
      "....",
      "...P"}},
    {"a sun three down and three right moves diagonally", 12, 20,
     {"P...",
      "....",
      "....",
      "...o"},
     {"P...",
      "....",
      "..o.",
      "...."}},
    {"a sun blocked sideways still steps down", 10, 18,
     {"om.",
      "...",
      "..P"},
     {".m.",
      "o..",
      "..P"}},
    {"a sun blocked downward still steps sideways", 10, 18,
     {"o..",
      ".*.",
      "..P"},
     {".o.",
      ".*.",
      "..P"}},
    {"suns in the player's column move only vertically", 8, 20,
     {"o",
      ".",
      ".",
      ".",
      "P",
      ".",
      ".",
      "o"},
     {".",
      "o",
      ".",
      ".",
      "P",
      ".",
      "o",
      "."}},
    {"a stack of suns above the player moves down as a whole", 8, 20,
     {"o",
      "o",
      "o",
      ".",
      "P"},
     {".",
      "o",
      "o",
      "o",
      "P"}},
    {"a queue of suns in the player's row moves up as a whole", 12, 15,
     {"ooo.P...ooo"},
     {".oooP..ooo."}},
    {"a sun never enters the player's cell", 11, 19,
     {".o.",
      "oPo",
      ".o."},
     {".o.",
      "oPo",
      ".o."}},
    // The leftward scan runs first: the sun on the left takes the free cell above the
    // player, and the one on the right finds it taken.
    {"two suns meeting in the player's column", 10, 19,
     {"o.o",
      "...",
      ".P."},
     {"...",
      ".oo",
      ".P."}},
    // Rows are processed nearest first, so the lower sun moves away before the upper one
    // steps down into the cell it left.
    {"a sun follows the one nearer the player", 9, 16,
     {".o...",
      "..o..",
      ".....",
      "....P"},
     {".....",
      "..o..",
      "...o.",
      "....P"}},
    {"suns stop at mould, creatures and the shot", 11, 15,
     {"om.....so",
      "h.......h",
      "oc..P..*o"},
     {"om.....so",
      "h.......h",
      "oc..P..*o"}},
};
// clang-format on

TEST(DriftSuns, Cases) {
    for (const DriftCase& c : drift_cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        // Painting the P is what sets player_pos, so each of these pictures has to contain the
        // player the suns head for.
        paint(t, c.top, c.left, c.before);
        drift_suns(t.world);
        EXPECT_EQ(picture_like(t, c.top, c.left, c.after), c.after);
    }
}

// Leaving a cell replaces the character only, so the old colour 3 stays under the blank. This is
// why other rules have to recognise an empty cell by its character.
TEST(DriftSuns, VacatedCellKeepsTheSunsColourUnderABlank) {
    TestWorld t;
    testing::quiet_frame(t);
    paint(t, 12, 17, {"o.P"});
    drift_suns(t.world);
    EXPECT_EQ(t.at(12, 17), 0x0320);
    EXPECT_EQ(t.at(12, 18), SUN_CELL);
}

TEST(DriftSuns, CountsEveryMouldCellOnceWhereverItStands) {
    TestWorld t;
    testing::quiet_frame(t);
    testing::place_player(t, 9, 14);
    unsigned expected = 0;
    testing::for_each_interior([&](int row, int column) {
        // Puts mould in about every fifth cell of each row. The pattern also hits (9, 14), since
        // 63 + 42 = 105, so the player's own cell has to be left out.
        if ((row * 7 + column * 3) % 5 == 0 && !(row == 9 && column == 14)) {
            t.put(row, column, MOULD_CELL);
            ++expected;
        }
    });
    // Column 14 above, below and in the player's row, and the corners of the play area.
    ASSERT_GT(expected, 100U);
    t.state.mould_count = 12345;
    drift_suns(t.world);
    EXPECT_EQ(t.state.mould_count, expected);
}

// More cells than eight bits can count: a total kept in one byte would come out as 300 - 256 = 44.
TEST(DriftSuns, ThreeHundredMouldCellsLeftOfThePlayer) {
    TestWorld t;
    testing::quiet_frame(t);
    testing::place_player(t, 12, 20);
    int placed = 0;
    testing::for_each_interior([&](int row, int column) {
        // The 19 columns left of the player hold 418 cells in 22 rows, enough for 300; they fill
        // rows 2 to 16 and 15 cells of row 17.
        if (column < 20 && placed < 300) {
            t.put(row, column, MOULD_CELL);
            ++placed;
        }
    });
    drift_suns(t.world);
    EXPECT_EQ(t.state.mould_count, 300);
}

TEST(DriftSuns, NothingOutsideThePlayAreaChangesWithThePlayerAtAnEdge) {
    // Corners and edges of the play area, where there are no interior cells left on one or two
    // sides of the player and a scan that ran too far would reach the frame.
    const std::pair<int, int> places[] = {{2, 1}, {2, 38}, {23, 1}, {23, 38}, {2, 20}, {12, 1}};
    for (const auto& [row, column] : places) {
        SCOPED_TRACE(::testing::Message() << row << "," << column);
        TestWorld t;
        testing::quiet_frame(t);
        testing::for_each_interior([&](int r, int c) {
            if ((r + c) % 3 == 0) {
                t.put(r, c, SUN_CELL);
            }
        });
        // Placed after the suns, as the pattern may have put one in his cell, and before the copy
        // of the page is taken.
        testing::place_player(t, row, column);
        const auto before = t.page.bytes();
        drift_suns(t.world);
        for (int r = 0; r < page_rows; ++r) {
            for (int c = 0; c < page_columns; ++c) {
                if (r >= 2 && r <= 23 && c >= 1 && c <= 38) {
                    continue;
                }
                const CellOffset cell = cell_at(r, c);
                // The copy is in bytes, character first and colour after it, while cell_word takes
                // the colour first.
                ASSERT_EQ(t.page.cell(cell), cell_word(before[cell + 1], before[cell]))
                    << "row " << r << " column " << c;
            }
        }
        EXPECT_EQ(t.at(row, column), testing::player_word(PLAYER_UP));
        EXPECT_EQ(t.page.stray_accesses(), 0U);
    }
}

}  // namespace
}  // namespace zemvo
