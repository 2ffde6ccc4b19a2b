// SPDX-License-Identifier: GPL-2.0-or-later
// The club: its spawn, its run across a row, and what it leaves behind and runs into.
#include "play/club.hpp"

#include <gtest/gtest.h>

#include "machine/pc/beep.hpp"
#include "play/heart.hpp"
#include "play_helpers.hpp"

namespace zemvo {
namespace {

using testing::DrawTest;
using testing::paint;
using testing::Picture;
using testing::picture_like;
using testing::place_player;
using testing::player_word;
using testing::TestWorld;

// Each test sets up a quiet world, places a club or steers the random draws so that one spawns,
// calls step_club and then checks the page, the state and the count of beeps. A spawn uses up to
// three kinds of draw in order: whether a club comes, its row, and its side. The draw tests here
// describe the last two for seed_draws, which looks for a generator state whose next draws satisfy
// them; the row is the draw modulo 22, plus 2. A spawned club also makes its first run step in the
// same call, so it is found one column in from where it started.
DrawTest in_row(int row) {
    return [row](std::uint16_t r) { return r % 22 == static_cast<unsigned>(row - 2); };
}
// The third draw picks the side by its lowest bit: odd starts the club in column 1, even in column
// 38.
const DrawTest from_left = [](std::uint16_t r) { return (r & 1U) == 1; };
const DrawTest from_right = [](std::uint16_t r) { return (r & 1U) == 0; };

// The cell and the position must agree, because a club whose cell holds something else ends at its
// next step. The step counts bytes of the page, two to a cell, so 2 is one column to the right and
// -2 one to the left; 0 means no club.
void running_club(TestWorld& t, int row, int column, std::int8_t club_step) {
    t.put(row, column, CLUB_CELL);
    t.state.club_pos = cell_at(row, column);
    t.state.club_step = club_step;
}

// The limit is inclusive. After a refusal the generator still holds the draw itself, 751, which
// shows that no row or side was drawn.
TEST(ClubSpawnTest, ADrawOf750SpawnsAnd751DoesNot) {
    for (const std::uint16_t draw : {std::uint16_t{750}, std::uint16_t{751}}) {
        SCOPED_TRACE(draw);
        TestWorld t;
        testing::quiet_frame(t);
        testing::force_next_draw(t.state, draw);
        step_club(t.world);
        EXPECT_EQ(t.state.club_step != 0, draw == 750);
        if (draw == 751) {
            EXPECT_EQ(t.state.rng_state, 751) << "one draw and no more";
            EXPECT_EQ(t.machine.beeps_started(), 0U);
        }
    }
}

TEST(ClubSpawn, RowAndSideFromTwoDrawsThenTheFirstStep) {
    struct Case {
        int row;
        bool left;
        int column_after;
        std::int8_t club_step;
    };
    // The second draw's parity is the opposite of the first's, and 22 is even: a club from
    // the left only ever starts in an even row, one from the right in an odd row.
    const Case cases[] = {
        {2, true, 2, 2}, {22, true, 2, 2}, {9, false, 37, -2}, {23, false, 37, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.row << (c.left ? " left" : " right"));
        TestWorld t;
        testing::quiet_frame(t);
        // An assertion that ends the test, since the checks below mean nothing unless the draws
        // lead to this row and side.
        ASSERT_TRUE(testing::seed_draws(t.state, {[](std::uint16_t r) { return r <= 750; },
                                                  in_row(c.row), c.left ? from_left : from_right}));
        step_club(t.world);
        EXPECT_EQ(t.state.club_step, c.club_step);
        EXPECT_EQ(t.state.club_pos, cell_at(c.row, c.column_after));
        EXPECT_EQ(t.at(c.row, c.column_after), CLUB_CELL);
        EXPECT_EQ(t.at(c.row, c.left ? 1 : 38), EMPTY_CELL);
        EXPECT_EQ(t.machine.beeps_started(), 1U);
    }
}

// With all 44 candidates (columns 1 and 38 of rows 2 to 23) a block or the shot, the spawn
// gives up after a whole period of draws; no run step follows and no club is left.
TEST(ClubSpawn, GivesUpWhenEveryCandidateIsTaken) {
    TestWorld t;
    testing::quiet_frame(t);
    for (int row = 2; row <= 23; ++row) {
        // One candidate holds the shot instead of a block, so both kinds of taken cell are
        // covered.
        t.put(row, 1, row == 7 ? SHOT_CELL : BLOCK_CELL);
        t.put(row, 38, BLOCK_CELL);
    }
    // A position away from every candidate, so that any write to it by the failed spawn would be
    // seen.
    t.state.club_pos = cell_at(9, 9);
    // 300 is within the spawn limit of 750, so the search for a free cell does begin.
    testing::force_next_draw(t.state, 300);
    step_club(t.world);
    EXPECT_EQ(t.state.club_step, 0);
    EXPECT_EQ(t.state.club_pos, cell_at(9, 9));
    EXPECT_EQ(t.state.rng_state, 300) << "the spawn test's draw and one whole period";
    EXPECT_EQ(t.machine.beeps_started(), 0U);
    for (int row = 2; row <= 23; ++row) {
        EXPECT_EQ(t.char_at(row, 1), row == 7 ? SHOT : BLOCK);
        EXPECT_EQ(t.char_at(row, 38), BLOCK);
        EXPECT_EQ(t.char_at(row, 2), EMPTY);
        EXPECT_EQ(t.char_at(row, 37), EMPTY);
    }
}

TEST(ClubRun, AcrossAnEmptyRowAndOutAtTheWall) {
    TestWorld t;
    testing::quiet_frame(t);
    running_club(t, 8, 1, 2);
    // From column 1, 37 steps reach column 38, the last inside the frame. The next step meets the
    // wall in column 39, ends the club and clears its cell, leaving the frame as it was.
    for (int i = 0; i < 37; ++i) {
        step_club(t.world);
    }
    EXPECT_EQ(t.state.club_pos, cell_at(8, 38));
    EXPECT_EQ(t.at(8, 38), CLUB_CELL);
    EXPECT_EQ(t.machine.beeps_started(), 37U);
    step_club(t.world);
    EXPECT_EQ(t.state.club_step, 0);
    EXPECT_EQ(t.machine.beeps_started(), 37U) << "no beep at the wall";
    for (int column = 1; column <= 38; ++column) {
        EXPECT_EQ(t.at(8, column), EMPTY_CELL) << column;
    }
    EXPECT_EQ(t.at(8, 39), cell_word(FRAME_ATTR, FRAME_VERTICAL));
}

TEST(ClubRun, LeavesTheRowShiftedAndTransformed) {
    struct Case {
        const char* name;
        int start;
        std::int8_t club_step;
        Picture before;
        Picture after;
        int steps;
    };
    // What the club runs into is left one cell behind it, changed: m becomes #, # becomes o, and o
    // becomes m. In the first case two steps turn mm into ##, the third passes an empty cell, and
    // the fourth leaves m for the o, with the club now where the o was.
    const Case cases[] = {
        {"running right", 1, 2, {"cmm.o...."}, {"##.mc...."}, 4},
        {"running left", 38, -2, {"....o.#mc"}, {"....cm.o#"}, 4},  // columns 30 to 38
        {"a block becomes a sun, creatures are lost", 1, 2, {"c#hsP"}, {"o..cP"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        // The pictures are read from left to right, so for a club running left the start column
        // belongs to the last of the nine characters: 38 - 8 gives 30.
        const int left = c.club_step > 0 ? c.start : c.start - 8;
        paint(t, 10, left, c.before);
        running_club(t, 10, c.start, c.club_step);
        for (int i = 0; i < c.steps; ++i) {
            step_club(t.world);
        }
        EXPECT_EQ(picture_like(t, 10, left, c.after), c.after);
        EXPECT_EQ(t.state.player_dead, 0);
    }
}

TEST(ClubRun, IntoTheShot) {
    TestWorld t;
    testing::quiet_frame(t);
    t.state.score = 10;
    running_club(t, 10, 5, -2);
    t.put(10, 4, SHOT_CELL);
    t.state.shot_pos = cell_at(10, 4);
    t.state.shot_step = 2;
    step_club(t.world);
    // Hitting the shot is worth 25 points, 10 to 35. Both actors end, both cells are emptied and
    // the step makes no beep.
    EXPECT_EQ(t.state.score, 35);
    EXPECT_EQ(t.state.club_step, 0);
    EXPECT_EQ(t.state.shot_step, 0);
    EXPECT_EQ(t.state.shot_pos, 0);
    EXPECT_EQ(t.at(10, 4), EMPTY_CELL);
    EXPECT_EQ(t.at(10, 5), EMPTY_CELL);
    EXPECT_EQ(t.machine.beeps_started(), 0U);
}

TEST(ClubRun, IntoThePlayer) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 10, 6, PLAYER_LEFT);
    running_club(t, 10, 5, 2);
    step_club(t.world);
    // Unlike a block, the player is not left behind the club: the cell it came from is empty and
    // the club stands in the player's place.
    EXPECT_EQ(t.state.player_dead, 1);
    EXPECT_EQ(t.at(10, 6), CLUB_CELL);
    EXPECT_EQ(t.at(10, 5), EMPTY_CELL);
    EXPECT_EQ(t.state.club_pos, cell_at(10, 6));
    EXPECT_EQ(t.machine.beeps_started(), 1U);
}

// The cell behind is written and the death known before the beep; the club moves after it.
TEST(ClubRun, StateDuringTheBeep) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 10, 6);
    running_club(t, 10, 7, -2);
    // The same word is expected after the stop, which shows that the step has not yet written to
    // the player's cell.
    t.put(10, 6, cell_word(PLAYER_ATTR, PLAYER_DOWN));
    // The clock runs out during the beep, and the exception leaves the step half done for the
    // checks below.
    t.machine.set_stop_clock(1);
    EXPECT_THROW(step_club(t.world), RunStopped);
    EXPECT_EQ(t.state.player_dead, 1);
    EXPECT_EQ(t.at(10, 7), EMPTY_CELL);
    EXPECT_EQ(t.at(10, 6), player_word(PLAYER_DOWN));
    EXPECT_EQ(t.state.club_pos, cell_at(10, 7));
}

TEST(ClubRun, CellTakenByAnotherActorEndsTheClubAndTurnsTheCellGreen) {
    struct Case {
        const char* name;
        std::uint16_t over;
        std::uint16_t after;
    };
    // The character stays and only its colour attribute becomes 2. The erased cell, character 20h
    // with attribute 7, therefore ends as an ordinary empty cell.
    const Case cases[] = {
        {"a heart", HEART_CELL, cell_word(0x02, HEART)},
        {"a smiley", SMILEY_CELL, cell_word(0x02, SMILEY)},
        {"an erased cell", 0x0720, EMPTY_CELL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        running_club(t, 10, 5, 2);
        t.put(10, 5, c.over);
        // An unchanged generator state proves that nothing was drawn: a club that ends here can be
        // followed by a new one only in a later call.
        const std::uint16_t before = t.state.rng_state;
        step_club(t.world);
        EXPECT_EQ(t.state.club_step, 0);
        EXPECT_EQ(t.at(10, 5), c.after);
        EXPECT_EQ(t.at(10, 6), EMPTY_CELL);
        EXPECT_EQ(t.state.rng_state, before) << "no spawn test in the same call";
        EXPECT_EQ(t.machine.beeps_started(), 0U);
    }
}

// A club placed on the heart's cell: the heart ends as vanished at its next step.
TEST(ClubSpawn, OnTheHeartsCell) {
    TestWorld t;
    testing::quiet_frame(t);
    t.put(13, 38, HEART_CELL);
    t.state.heart_pos = cell_at(13, 38);
    t.state.heart_active = 1;
    // A heart does not count as a taken cell, so the spawn may land on it. Row 13 is odd, which
    // goes with a start from the right.
    ASSERT_TRUE(testing::seed_draws(
        t.state, {[](std::uint16_t r) { return r <= 750; }, in_row(13), from_right}));
    step_club(t.world);
    ASSERT_EQ(t.state.club_pos, cell_at(13, 37));
    EXPECT_EQ(t.at(13, 38), EMPTY_CELL);
    // The club's run has already emptied the cell, but heart_active is cleared only when the
    // heart's own step finds its character gone.
    step_heart(t.world);
    EXPECT_EQ(t.state.heart_active, 0);
}

}  // namespace
}  // namespace zemvo
