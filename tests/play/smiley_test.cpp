// SPDX-License-Identifier: GPL-2.0-or-later
// The bonus smiley: where it is placed, its homing step and its jump.
#include "play/smiley.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "play_helpers.hpp"

namespace zemvo {
namespace {

using testing::byte_sum;
using testing::DrawTest;
using testing::place_player;
using testing::player_word;
using testing::TestWorld;

// step_smiley makes three draws in a fixed order, and these conditions describe them: the first
// decides on the homing step, the second on jumping up or down, the third on left or right. The
// limit of 20000 is inclusive.
const DrawTest homing = [](std::uint16_t r) { return r <= 20000; };
const DrawTest no_homing = [](std::uint16_t r) { return r > 20000; };
// Only bit 7 of the low byte counts for the vertical direction, so 0x0080 jumps up while 0x807F
// jumps down.
const DrawTest jump_up = [](std::uint16_t r) { return (r & 0x80U) != 0; };
const DrawTest jump_down = [](std::uint16_t r) { return (r & 0x80U) == 0; };
// Left needs a byte sum of 1 to 127. Zero falls on the right-hand side together with 128 to 255,
// so the two conditions cover every sum without overlapping.
const DrawTest jump_left = [](std::uint16_t r) { return byte_sum(r) >= 1 && byte_sum(r) <= 127; };
const DrawTest jump_right = [](std::uint16_t r) { return byte_sum(r) == 0 || byte_sum(r) >= 128; };

// The glyph, smiley_pos and smiley_active are separate pieces of state and must be set together.
// step_smiley goes by the position and the flag, not by the glyph.
void live_smiley(TestWorld& t, int row, int column) {
    t.put(row, column, SMILEY_CELL);
    t.state.smiley_pos = cell_at(row, column);
    t.state.smiley_active = 1;
}

// With smiley_active at zero the step must return before its first draw. An extra draw would shift
// the random sequence for everything that follows, so the generator's state is compared as well as
// the cell.
TEST(StepSmiley, InactiveDrawsNothing) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 12, 20);
    t.put(5, 5, SMILEY_CELL);
    t.state.smiley_pos = cell_at(5, 5);
    const std::uint16_t before = t.state.rng_state;
    step_smiley(t.world);
    EXPECT_EQ(t.state.rng_state, before);
    EXPECT_EQ(t.at(5, 5), SMILEY_CELL);
}

// `draws` holds one condition for each draw in order, and the end cell is where the smiley stands
// after both the homing step and the jump.
struct StepCase {
    const char* name;
    int row, column;  // the smiley; the player stands at (12, 20)
    std::vector<DrawTest> draws;
    int end_row, end_column;
    bool fenced;  // frame glyphs on the four cells a jump from the end cell could reach
};

// The value is captured by copy, so the returned condition stays valid after this call has ended.
DrawTest exactly(std::uint16_t value) {
    return [value](std::uint16_t r) { return r == value; };
}

// A homing step moves one cell diagonally towards the player and a jump moves two: from (5, 5) the
// smiley homes to (6, 6) and jumps to (8, 8). A tie still moves it, down on an equal row and right
// on an equal column, so (12, 25) goes to (13, 24) and then to (15, 22).
const StepCase step_cases[] = {
    {"above and left: homes down and right", 5, 5, {homing, jump_down, jump_right}, 8, 8, false},
    {"below and right: homes up and left", 18, 30, {homing, jump_up, jump_left}, 15, 27, false},
    {"on the player's row, to the right: down and left",
     12,
     25,
     {homing, jump_down, jump_left},
     15,
     22,
     false},
    {"on the player's column, above: down and right",
     6,
     20,
     {homing, jump_down, jump_right},
     9,
     23,
     false},
    {"below and left: up and right", 16, 10, {homing, jump_up, jump_right}, 13, 13, false},
    {"no homing step: the jump alone", 10, 10, {no_homing, jump_up, jump_left}, 8, 8, false},
    {"a draw of 20000 homes", 10, 10, {exactly(20000)}, 11, 11, true},
    {"a draw of 20001 does not", 10, 10, {exactly(20001)}, 10, 10, true},
    {"sum 0 jumps right",
     10,
     10,
     {no_homing, jump_down, [](std::uint16_t r) { return byte_sum(r) == 0; }},
     12,
     12,
     false},
    {"sum 1 jumps left",
     10,
     10,
     {no_homing, jump_down, [](std::uint16_t r) { return byte_sum(r) == 1; }},
     12,
     8,
     false},
    {"sum 127 jumps left",
     10,
     10,
     {no_homing, jump_down, [](std::uint16_t r) { return byte_sum(r) == 127; }},
     12,
     8,
     false},
    {"sum 128 jumps right",
     10,
     10,
     {no_homing, jump_down, [](std::uint16_t r) { return byte_sum(r) == 128; }},
     12,
     12,
     false},
    {"sum 255 jumps right",
     10,
     10,
     {no_homing, jump_down, [](std::uint16_t r) { return byte_sum(r) == 255; }},
     12,
     12,
     false},
    {"bit 7 of the low byte alone decides up",
     10,
     10,
     {no_homing, [](std::uint16_t r) { return (r & 0xFFU) == 0x80; }, jump_right},
     8,
     12,
     false},
    {"the high byte does not count",
     10,
     10,
     {no_homing, [](std::uint16_t r) { return (r & 0xFFU) == 0x7F && (r >> 8) >= 0x80; },
      jump_right},
     12,
     12,
     false},
};

TEST(StepSmiley, HomingAndJump) {
    for (const StepCase& c : step_cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        place_player(t, 12, 20);
        live_smiley(t, c.row, c.column);
        // The two cases at the 20000 limit fix only the first draw, so the jump could go any of
        // four ways. Blocking all four landing cells leaves the homing step, or its absence, as
        // the only thing that can move the smiley.
        if (c.fenced) {
            for (const int dr : {-2, 2}) {
                for (const int dc : {-2, 2}) {
                    t.put(c.end_row + dr, c.end_column + dc, cell_word(FRAME_ATTR, FRAME_VERTICAL));
                }
            }
        }
        // Seeding changes rng_state, so it has to come before the state is saved for counting the
        // draws.
        ASSERT_TRUE(testing::seed_draws(t.state, c.draws));
        const std::uint16_t before = t.state.rng_state;
        step_smiley(t.world);
        // All three draws are made even when the smiley does not home or its jump is refused,
        // which keeps the random sequence independent of the outcome.
        EXPECT_EQ(testing::draws_between(before, t.state.rng_state), 3U);
        EXPECT_EQ(t.state.smiley_pos, cell_at(c.end_row, c.end_column));
        EXPECT_EQ(t.at(c.end_row, c.end_column), SMILEY_CELL);
        // With a draw of 20001 and the jump fenced off, the smiley stays put, and its start cell
        // rightly still holds it.
        if (c.end_row != c.row || c.end_column != c.column) {
            EXPECT_EQ(t.at(c.row, c.column), EMPTY_CELL);
        }
        EXPECT_EQ(t.state.player_dead, 0);
        int smileys = 0;
        testing::for_each_interior(
            [&](int row, int column) { smileys += t.char_at(row, column) == SMILEY ? 1 : 0; });
        EXPECT_EQ(smileys, 1) << "the cell between the homing step and the jump is left empty";
    }
}

// A homing step into the frame ends the step: no move, no jump, but all three draws made.
TEST(StepSmiley, HomingIntoTheFrameStopsEverything) {
    struct Case {
        const char* name;
        int player_row, player_column, row, column;
    };
    // Both cases use the tie rule to reach the frame. On the player's row at row 23 the smiley
    // homes down to row 24, and on his column at column 38 it homes right to column 39.
    const Case cases[] = {
        {"row 23 on the player's row", 23, 10, 23, 30},
        {"column 38 on the player's column", 5, 38, 15, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        place_player(t, c.player_row, c.player_column);
        live_smiley(t, c.row, c.column);
        // A jump up and left would be legal from both start cells, to (21, 28) and (13, 36). The
        // smiley staying put therefore shows that the failed homing step cancelled the jump too.
        ASSERT_TRUE(testing::seed_draws(t.state, {homing, jump_up, jump_left}));
        const std::uint16_t before = t.state.rng_state;
        step_smiley(t.world);
        EXPECT_EQ(testing::draws_between(before, t.state.rng_state), 3U);
        EXPECT_EQ(t.state.smiley_pos, cell_at(c.row, c.column));
        EXPECT_EQ(t.at(c.row, c.column), SMILEY_CELL);
    }
}

// The cell offset alone cannot tell when a jump crosses a side of the page. From (10, 38), two
// columns right is column 40, which is column 0 of the following row, so the jump lands on (13,
// 0). Such a cell holds a frame glyph and is refused like the others.
TEST(StepSmiley, JumpsThatLeaveThePlayAreaAreRefused) {
    struct Case {
        const char* name;
        int row, column;
        DrawTest up_or_down, left_or_right;
    };
    const Case cases[] = {
        {"above row 2", 2, 10, jump_up, jump_right},
        {"from row 3 onto the top frame", 3, 10, jump_up, jump_left},
        {"from row 22 below the play area", 22, 10, jump_down, jump_right},
        {"from row 22 onto the bottom-left corner", 22, 2, jump_down, jump_left},
        {"from row 23 off the page", 23, 10, jump_down, jump_left},
        {"past column 1", 10, 2, jump_down, jump_left},
        {"past column 38 onto the right frame", 10, 37, jump_up, jump_right},
        {"past column 38 onto the next row's left frame", 10, 38, jump_down, jump_right},
        {"from column 1 onto the previous row's right frame", 10, 1, jump_up, jump_left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        place_player(t, 12, 20);
        live_smiley(t, c.row, c.column);
        ASSERT_TRUE(testing::seed_draws(t.state, {no_homing, c.up_or_down, c.left_or_right}));
        step_smiley(t.world);
        EXPECT_EQ(t.state.smiley_pos, cell_at(c.row, c.column));
        EXPECT_EQ(t.at(c.row, c.column), SMILEY_CELL);
        // A jump from row 23 leads to row 25, past the last row of the page. The refusal must come
        // without reading or writing outside the page.
        EXPECT_EQ(t.page.stray_accesses(), 0U);
    }
}

// Row and column are both equal here, so both tie rules apply and the smiley homes from (12, 20)
// to (13, 21). The jump down and left would then reach (15, 19), which is blocked so that the end
// cell shows the homing step alone.
TEST(StepSmiley, SpawnedOnThePlayerHomesDownAndRight) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 12, 20);
    live_smiley(t, 12, 20);
    t.put(15, 19, cell_word(FRAME_ATTR, FRAME_VERTICAL));  // stops the jump
    ASSERT_TRUE(testing::seed_draws(t.state, {homing, jump_down, jump_left}));
    step_smiley(t.world);
    EXPECT_EQ(t.state.smiley_pos, cell_at(13, 21));
    EXPECT_EQ(t.at(12, 20), EMPTY_CELL) << "its old cell is erased, the player's included";
    // Leaving the player's cell does not kill him even though it erases his arrow. Death comes
    // from entering it, as the next test shows.
    EXPECT_EQ(t.state.player_dead, 0);
}

// The player dies whenever either half of the step enters his cell, even if the smiley does not
// stay there. In the refused case the smiley homes from (2, 10) to (3, 11), and the jump up would
// reach row 1, which is frame.
TEST(StepSmiley, IntoThePlayer) {
    struct Case {
        const char* name;
        int player_row, player_column, row, column;
        std::vector<DrawTest> draws;
        std::uint16_t player_cell_after;
        int end_row, end_column;
    };
    const Case cases[] = {
        // Homes onto the player, then jumps on: the player's cell is left empty.
        {"homing step, then a jump",
         11,
         11,
         10,
         10,
         {homing, jump_down, jump_right},
         EMPTY_CELL,
         13,
         13},
        // Homes onto the player and the jump is refused: the smiley covers the arrow.
        {"homing step, jump refused",
         3,
         11,
         2,
         10,
         {homing, jump_up, jump_right},
         SMILEY_CELL,
         3,
         11},
        {"a jump onto the arrow",
         12,
         12,
         10,
         10,
         {no_homing, jump_down, jump_right},
         SMILEY_CELL,
         12,
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        place_player(t, c.player_row, c.player_column);
        live_smiley(t, c.row, c.column);
        ASSERT_TRUE(testing::seed_draws(t.state, c.draws));
        step_smiley(t.world);
        EXPECT_EQ(t.state.player_dead, 1);
        EXPECT_EQ(t.at(c.player_row, c.player_column), c.player_cell_after);
        EXPECT_EQ(t.state.smiley_pos, cell_at(c.end_row, c.end_column));
        // player_pos stays where it was although the arrow is gone from the page, so the place of
        // death is still known.
        EXPECT_EQ(t.state.player_pos, cell_at(c.player_row, c.player_column));
    }
}

// Only the frame stops a smiley; these six glyphs do not. The same glyph is put on both cells it
// enters, so the one at (6, 6) must be gone once the jump has moved on, and the one at (8, 8) is
// replaced by the smiley.
TEST(StepSmiley, TakesWhateverItEntersAndLeavesItsCellEmpty) {
    for (const std::uint16_t cell :
         {BLOCK_CELL, MOULD_CELL, SUN_CELL, HEART_CELL, CLUB_CELL, SHOT_CELL}) {
        SCOPED_TRACE(cell);
        TestWorld t;
        testing::quiet_frame(t);
        place_player(t, 20, 30);
        live_smiley(t, 5, 5);
        t.put(6, 6, cell);  // the homing step
        t.put(8, 8, cell);  // the jump
        ASSERT_TRUE(testing::seed_draws(t.state, {homing, jump_down, jump_right}));
        step_smiley(t.world);
        EXPECT_EQ(t.at(8, 8), SMILEY_CELL);
        EXPECT_EQ(t.at(6, 6), EMPTY_CELL);
        EXPECT_EQ(t.at(5, 5), EMPTY_CELL);
    }
}

// Another actor took the smiley's cell: the smiley does not look, and erases it on leaving.
TEST(StepSmiley, ErasesWhatNowStandsOnItsOldCell) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 20, 30);
    live_smiley(t, 5, 5);
    // The heart is put down after the smiley has been set up, so smiley_pos still points at (5, 5)
    // while the page shows another glyph there.
    t.put(5, 5, HEART_CELL);
    ASSERT_TRUE(testing::seed_draws(t.state, {homing, jump_down, jump_right}));
    step_smiley(t.world);
    EXPECT_EQ(t.at(5, 5), EMPTY_CELL);
    EXPECT_EQ(t.at(8, 8), SMILEY_CELL);
}

// The draw modulo 880 picks one of the 22 rows of 40 cells that start at row 2. 878 is 21 * 40 +
// 38, hence row 23, column 38. 885 leaves 5, hence (2, 5). 65535 leaves 415 = 10 * 40 + 15, hence
// (12, 15).
TEST(SpawnSmiley, CandidateFromTheDraw) {
    struct Case {
        std::uint16_t draw;
        int row, column;
    };
    const Case cases[] = {{1, 2, 1}, {878, 23, 38}, {880 + 5, 2, 5}, {65535, 12, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        TestWorld t;
        testing::quiet_frame(t);
        testing::force_next_draw(t.state, c.draw);
        spawn_smiley(t.world);
        EXPECT_EQ(t.state.smiley_pos, cell_at(c.row, c.column));
        EXPECT_EQ(t.at(c.row, c.column), SMILEY_CELL);
        EXPECT_EQ(t.state.smiley_active, 1);
        // The generator's state after a draw is the drawn value itself, so finding it unchanged
        // proves that the first candidate was accepted.
        EXPECT_EQ(t.state.rng_state, c.draw) << "one draw";
    }
}

// There is one smiley_pos for the whole field. A new spawn overwrites it without erasing the old
// glyph, which stays on the page but is no longer the smiley that moves.
TEST(SpawnSmiley, ASecondSpawnLeavesTheFirstGlyphBehind) {
    TestWorld t;
    testing::quiet_frame(t);
    // Turns a cell into the draw that picks it: the index on the page, less the 80 cells of rows 0
    // and 1. For (7, 7) that is 287 - 80 = 207.
    testing::force_next_draw(t.state, 7 * 40 + 7 - 80);
    spawn_smiley(t.world);
    testing::force_next_draw(t.state, 9 * 40 + 30 - 80);
    spawn_smiley(t.world);
    EXPECT_EQ(t.at(7, 7), SMILEY_CELL);
    EXPECT_EQ(t.at(9, 30), SMILEY_CELL);
    EXPECT_EQ(t.state.smiley_pos, cell_at(9, 30));
}

// Draws can also point at the frame columns 0 and 39, so with the interior full of blocks every
// candidate must be refused. The search ends once the generator is back at its starting state;
// without that limit it would loop forever. The old position and the inactive flag must survive.
TEST(SpawnSmiley, GivesUpWhenNoCellIsAcceptable) {
    TestWorld t;
    testing::quiet_frame(t);
    testing::fill_interior(t, BLOCK_CELL);
    t.state.smiley_pos = cell_at(4, 4);
    const std::uint16_t before = t.state.rng_state;
    spawn_smiley(t.world);
    EXPECT_EQ(t.state.smiley_active, 0);
    EXPECT_EQ(t.state.smiley_pos, cell_at(4, 4));
    EXPECT_EQ(t.state.rng_state, before) << "a whole period of draws";
    EXPECT_EQ(t.page.stray_accesses(), 0U);
}

}  // namespace
}  // namespace zemvo
