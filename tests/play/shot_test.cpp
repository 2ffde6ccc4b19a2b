// SPDX-License-Identifier: GPL-2.0-or-later
// The hit table, the flight of the shot and firing, point-blank shots included.
#include "play/shot.hpp"

#include <gtest/gtest.h>

#include "machine/pc/beep.hpp"
#include "play/smiley.hpp"
#include "play_helpers.hpp"

namespace zemvo {
namespace {

using testing::place_player;
using testing::player_word;
using testing::TestWorld;

// Drives the per-character test of hit_cell. `character` is only the glyph byte placed on the
// field, while `becomes` is the full cell word, colour included, that must stand there after the
// hit. `points` is what the hit adds to the score.
struct HitRow {
    std::uint8_t character;
    std::uint16_t becomes;
    std::uint16_t points;
    std::uint8_t WorldState::*flag;  // the actor flag the hit clears, if any
};

// Six glyphs can be hit. Mould is the one that does not go straight to empty: it turns into a
// block first, so clearing it takes two hits and earns 15 + 7 = 22 points in all.
const HitRow hit_rows[] = {
    {MOULD, BLOCK_CELL, 15, nullptr},
    {BLOCK, EMPTY_CELL, 7, nullptr},
    {SUN, EMPTY_CELL, 1, nullptr},
    {HEART, EMPTY_CELL, 100, &WorldState::heart_active},
    {CLUB, EMPTY_CELL, 50, nullptr},  // the club's flag is club_step, checked below
    {SMILEY, EMPTY_CELL, 200, &WorldState::smiley_active},
};

// Marks all three actors as present so that a hit which clears the wrong one shows up. The club is
// marked by a non-zero club_step, so -2 stands for its presence here.
void all_actors_present(WorldState& state) {
    state.heart_active = 1;
    state.smiley_active = 1;
    state.club_step = -2;
}

// A hit must do the same things whatever the glyph: replace the cell, add the points, end the shot
// and beep once. The glyph picks only the new cell, the points and the actor that goes. With the
// score set to 1000, a heart must leave 1100.
TEST(HitCell, TableByCharacterAlone) {
    for (const HitRow& row : hit_rows) {
        SCOPED_TRACE(row.character);
        TestWorld t;
        testing::quiet_frame(t);
        all_actors_present(t.state);
        t.state.score = 1000;
        // The shot is given a direction and a place that differ from their cleared values, so the
        // zeros checked below can only come from the hit. It stands at (6, 6), not on the cell
        // that is hit, because hit_cell works on the cell it is given and ends the shot wherever
        // that is.
        t.state.shot_step = 2;
        t.state.shot_pos = cell_at(6, 6);
        t.put(5, 5, cell_word(0x07, row.character));  // an odd colour: only the character counts

        EXPECT_TRUE(hit_cell(t.world, cell_at(5, 5)));
        EXPECT_EQ(t.at(5, 5), row.becomes);
        EXPECT_EQ(t.state.score, 1000 + row.points);
        EXPECT_EQ(t.state.shot_step, 0);
        EXPECT_EQ(t.state.shot_pos, 0);
        EXPECT_EQ(t.machine.beeps_started(), 1U);
        // Each actor goes only when its own glyph was hit. A sun, a block or mould leaves all
        // three as they were.
        EXPECT_EQ(t.state.heart_active, row.character == HEART ? 0 : 1);
        EXPECT_EQ(t.state.smiley_active, row.character == SMILEY ? 0 : 1);
        EXPECT_EQ(t.state.club_step, row.character == CLUB ? 0 : -2);
    }
}

// For these cells hit_cell must return false before it touches anything: no beep, no points, and
// the shot keeps its step and position. Ending the shot is then left to the caller, as the
// move_shot cases with the frame and the arrow show.
TEST(HitCell, UnhittableCellsChangeNothing) {
    const std::uint16_t cells[] = {EMPTY_CELL,
                                   SHOT_CELL,
                                   player_word(PLAYER_UP),
                                   player_word(PLAYER_RIGHT),
                                   player_word(PLAYER_DOWN),
                                   player_word(PLAYER_LEFT),
                                   cell_word(FRAME_ATTR, FRAME_VERTICAL),
                                   cell_word(FRAME_ATTR, FRAME_HORIZONTAL),
                                   cell_word(FRAME_ATTR, FRAME_TOP_LEFT),
                                   SPARK_CELL,
                                   cell_word(0x02, GROWTH_TAG)};
    for (const std::uint16_t cell : cells) {
        SCOPED_TRACE(cell);
        TestWorld t;
        testing::quiet_frame(t);
        all_actors_present(t.state);
        t.state.shot_step = 80;
        t.state.shot_pos = cell_at(6, 6);
        t.put(5, 5, cell);
        EXPECT_FALSE(hit_cell(t.world, cell_at(5, 5)));
        EXPECT_EQ(t.at(5, 5), cell);
        EXPECT_EQ(t.state.score, 0);
        EXPECT_EQ(t.state.shot_step, 80);
        EXPECT_EQ(t.state.shot_pos, cell_at(6, 6));
        EXPECT_EQ(t.machine.beeps_started(), 0U);
    }
}

// The score is 16 bits wide and wraps without a clamp: 65500 + 100 = 65600, and 65600 - 65536 =
// 64.
TEST(HitCell, ScoreWrapsPast65535) {
    TestWorld t;
    testing::quiet_frame(t);
    t.state.score = 65500;
    t.put(5, 5, HEART_CELL);
    EXPECT_TRUE(hit_cell(t.world, cell_at(5, 5)));
    EXPECT_EQ(t.state.score, 64);
}

// The beep sounds after the actor's flag is cleared and before the shot ends and the cell
// changes: a run stopped inside it shows exactly that.
TEST(HitCell, StateDuringTheBeep) {
    TestWorld t;
    testing::quiet_frame(t);
    t.state.heart_active = 1;
    t.state.shot_step = -80;
    t.state.shot_pos = cell_at(6, 5);
    t.put(5, 5, HEART_CELL);
    // The beep is what advances the clock, so a stop at 1 throws RunStopped from inside it and the
    // rest of hit_cell does not run. What the state holds afterwards is exactly what was written
    // before the beep.
    t.machine.set_stop_clock(1);
    EXPECT_THROW(hit_cell(t.world, cell_at(5, 5)), RunStopped);
    EXPECT_EQ(t.state.heart_active, 0);
    EXPECT_EQ(t.state.shot_step, -80);
    EXPECT_EQ(t.at(5, 5), HEART_CELL);
    // The points also come after the beep, so a run stopped here has lost the heart's flag but not
    // yet gained its 100.
    EXPECT_EQ(t.state.score, 0);
}

// A field with a shot in flight at (10, 10).
void shot_in_flight(TestWorld& t, std::int16_t shot_step) {
    // The glyph, shot_pos and shot_step have to agree for a shot to count as flying. shot_step is
    // a byte offset on the page: a cell takes 2 bytes and a row of 40 cells takes 80, so -80 is
    // one row up and 2 is one column right.
    testing::quiet_frame(t);
    t.put(10, 10, SHOT_CELL);
    t.state.shot_pos = cell_at(10, 10);
    t.state.shot_step = shot_step;
}

// A shot exists only while shot_step is not zero. Here it is left at zero, so move_shot must
// return at once even though both the glyph and shot_pos say otherwise.
TEST(MoveShot, NoShotNoChange) {
    TestWorld t;
    testing::quiet_frame(t);
    t.put(10, 10, SHOT_CELL);  // a stray glyph is not a shot in flight
    t.state.shot_pos = cell_at(10, 10);
    move_shot(t.world);
    EXPECT_EQ(t.at(10, 10), SHOT_CELL);
    EXPECT_EQ(t.state.shot_pos, cell_at(10, 10));
}

// One call moves the shot by one cell: the old cell is emptied, the glyph and shot_pos go to the
// next one, and the step stays as it was. From (10, 10) a step of -80 ends at (9, 10) and a step
// of -2 at (10, 9).
TEST(MoveShot, FliesIntoEmptyCellsInEachDirection) {
    for (const std::int16_t d :
         {std::int16_t{-80}, std::int16_t{2}, std::int16_t{80}, std::int16_t{-2}}) {
        SCOPED_TRACE(d);
        TestWorld t;
        shot_in_flight(t, d);
        move_shot(t.world);
        const CellOffset next = step(cell_at(10, 10), d);
        EXPECT_EQ(t.at(10, 10), EMPTY_CELL);
        EXPECT_EQ(t.page.cell(next), SHOT_CELL);
        EXPECT_EQ(t.state.shot_pos, next);
        EXPECT_EQ(t.state.shot_step, d);
    }
}

// Meeting anything but an empty cell ends the shot. The score and the beep tell the two outcomes
// apart: a hittable glyph gives its points and one beep, while the arrow, the frame and a spark
// stop the shot silently and stay as they are.
TEST(MoveShot, WhatItMeets) {
    struct Case {
        const char* name;
        std::uint16_t ahead;
        std::uint16_t ahead_after;
        std::uint16_t score;
        unsigned beeps;
    };
    const Case cases[] = {
        {"mould hardens", MOULD_CELL, BLOCK_CELL, 15, 1},
        {"a block is cleared", BLOCK_CELL, EMPTY_CELL, 7, 1},
        {"a sun is cleared", SUN_CELL, EMPTY_CELL, 1, 1},
        {"a club", CLUB_CELL, EMPTY_CELL, 50, 1},
        {"the player's arrow stays", player_word(PLAYER_DOWN), player_word(PLAYER_DOWN), 0, 0},
        {"the frame stays", cell_word(FRAME_ATTR, FRAME_VERTICAL),
         cell_word(FRAME_ATTR, FRAME_VERTICAL), 0, 0},
        {"a spark stays", SPARK_CELL, SPARK_CELL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        // A step of 2 flies right, so the cell under test is (10, 11).
        shot_in_flight(t, 2);
        t.put(10, 11, c.ahead);
        move_shot(t.world);
        EXPECT_EQ(t.at(10, 10), EMPTY_CELL) << "its last cell is erased in every case";
        EXPECT_EQ(t.at(10, 11), c.ahead_after);
        EXPECT_EQ(t.state.score, c.score);
        EXPECT_EQ(t.state.shot_step, 0);
        EXPECT_EQ(t.state.shot_pos, 0);
        EXPECT_EQ(t.machine.beeps_started(), c.beeps);
    }
}

// Follows one cell through both hits, from mould to block to empty, with the shot flying left from
// (10, 10).
TEST(MoveShot, SecondShotAtTheSameCellClearsTheBlock) {
    TestWorld t;
    shot_in_flight(t, -2);
    t.put(10, 8, MOULD_CELL);
    move_shot(t.world);  // to (10, 9)
    move_shot(t.world);  // into the mould
    EXPECT_EQ(t.at(10, 8), BLOCK_CELL);
    EXPECT_EQ(t.state.score, 15);
    // The first hit zeroed shot_pos and shot_step, so the second shot has to be set up by hand. It
    // repeats the same two moves, and the block's 7 points bring the score from 15 to 22.
    t.put(10, 10, SHOT_CELL);
    t.state.shot_pos = cell_at(10, 10);
    t.state.shot_step = -2;
    move_shot(t.world);
    move_shot(t.world);
    EXPECT_EQ(t.at(10, 8), EMPTY_CELL);
    EXPECT_EQ(t.state.score, 22);
}

// Before it moves, the shot looks at its own cell. If its glyph is gone, whatever replaced it is
// treated as met: a hittable glyph is scored on the spot, anything else is left alone, and the
// shot ends in both cases.
TEST(MoveShot, WrittenOverSinceItsLastStep) {
    struct Case {
        const char* name;
        std::uint16_t over;  // what stands on the shot's cell now
        std::uint16_t after;
        std::uint16_t score;
        unsigned beeps;
    };
    const Case cases[] = {
        {"a smiley is hit", SMILEY_CELL, EMPTY_CELL, 200, 1},
        {"a heart is hit", HEART_CELL, EMPTY_CELL, 100, 1},
        {"mould is hardened", MOULD_CELL, BLOCK_CELL, 15, 1},
        {"an erased cell just ends the shot", EMPTY_CELL, EMPTY_CELL, 0, 0},
        {"the player's arrow ends the shot", player_word(PLAYER_LEFT), player_word(PLAYER_LEFT), 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        // The shot heads down, so (11, 10) is where it would go if the check of its own cell were
        // missing.
        shot_in_flight(t, 80);
        t.state.smiley_active = 1;
        t.state.heart_active = 1;
        t.put(10, 10, c.over);
        move_shot(t.world);
        EXPECT_EQ(t.at(10, 10), c.after);
        EXPECT_EQ(t.at(11, 10), EMPTY_CELL) << "the shot does not move on";
        EXPECT_EQ(t.state.score, c.score);
        EXPECT_EQ(t.state.shot_step, 0);
        EXPECT_EQ(t.state.shot_pos, 0);
        EXPECT_EQ(t.machine.beeps_started(), c.beeps);
        EXPECT_EQ(t.state.smiley_active, c.over == SMILEY_CELL ? 0 : 1);
        EXPECT_EQ(t.state.heart_active, c.over == HEART_CELL ? 0 : 1);
    }
}

// The smiley's step may end on the shot's cell, writing over it; the shot's next move finds
// the smiley there and scores it.
TEST(MoveShot, SmileyOnTheShotsCellIsHitAtTheNextMove) {
    TestWorld t;
    testing::quiet_frame(t);
    t.put(2, 3, SHOT_CELL);
    t.state.shot_pos = cell_at(2, 3);
    t.state.shot_step = -2;
    // The player stands above and to the left of the smiley at (3, 4), which makes the homing step
    // go to (2, 3), the shot's cell. From row 2 the jump up is refused, so the smiley stays there.
    place_player(t, 2, 1);
    t.put(3, 4, SMILEY_CELL);
    t.state.smiley_pos = cell_at(3, 4);
    t.state.smiley_active = 1;
    // A homing step up and left onto the shot, then a jump two rows up, off the field.
    ASSERT_TRUE(testing::seed_draws(
        t.state, {[](std::uint16_t r) { return r <= 20000; },
                  [](std::uint16_t r) { return (r & 0x80U) != 0; }, testing::any_draw}));
    // The smiley must step before the shot moves. In the other order the shot would already have
    // left (2, 3) for (2, 2).
    step_smiley(t.world);
    ASSERT_EQ(t.state.smiley_pos, cell_at(2, 3));
    ASSERT_EQ(t.at(2, 3), SMILEY_CELL);
    move_shot(t.world);
    EXPECT_EQ(t.at(2, 3), EMPTY_CELL);
    EXPECT_EQ(t.at(2, 2), EMPTY_CELL);
    EXPECT_EQ(t.state.score, 200);
    EXPECT_EQ(t.state.smiley_active, 0);
    EXPECT_EQ(t.state.shot_step, 0);
    EXPECT_EQ(t.state.shot_pos, 0);
}

// Facing counts clockwise from up: 0 up, 1 right, 2 down, 3 left. Firing only places the shot next
// to the player; the flight starts with the next move_shot.
TEST(FireShot, IntoTheEmptyNeighbourInTheFacingDirection) {
    const std::pair<std::uint8_t, std::int16_t> facings[] = {{0, -80}, {1, 2}, {2, 80}, {3, -2}};
    for (const auto& [facing, delta] : facings) {
        SCOPED_TRACE(facing);
        TestWorld t;
        testing::quiet_frame(t);
        place_player(t, 12, 20);
        t.state.facing = facing;
        fire_shot(t.world);
        const CellOffset next = step(cell_at(12, 20), delta);
        EXPECT_EQ(t.state.shot_step, delta);
        EXPECT_EQ(t.state.shot_pos, next);
        EXPECT_EQ(t.page.cell(next), SHOT_CELL);
        EXPECT_EQ(t.page.cell(step(next, delta)), EMPTY_CELL) << "it does not move yet";
    }
}

// A second fire_shot while shot_step is not zero must do nothing. The first shot goes up from (12,
// 20) to (11, 20), the turn to the right does not bend it, and one move takes it to (10, 20).
TEST(FireShot, OneShotAtATimeAndItKeepsItsDirection) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 12, 20);
    fire_shot(t.world);
    t.state.facing = 1;
    fire_shot(t.world);
    EXPECT_EQ(t.at(12, 21), EMPTY_CELL);
    EXPECT_EQ(t.state.shot_step, -80);
    move_shot(t.world);
    EXPECT_EQ(t.state.shot_pos, cell_at(10, 20));
}

// From row 2 the cell above is the top frame, which cannot be hit, so no shot appears. The score
// starts at 40 so that the two points of a point-blank shot would show if they were taken here.
TEST(FireShot, FacingTheFrameDoesNothing) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 2, 5);
    t.state.score = 40;
    fire_shot(t.world);
    EXPECT_EQ(t.state.shot_step, 0);
    EXPECT_EQ(t.state.shot_pos, 0);
    EXPECT_EQ(t.state.score, 40);
    EXPECT_EQ(t.at(1, 5), cell_word(FRAME_ATTR, FRAME_HORIZONTAL));
    EXPECT_EQ(t.machine.beeps_started(), 0U);
}

// The hit first adds its points, then one point is taken without a check and a second only if the
// score is not zero. A block at 100 gives 107, then 105. A sun at 0 gives 1, then 0, and the
// second point is spared. A sun at 1 gives 2, then 1, then 0.
TEST(FireShot, PointBlankCostsTwoPointsButNeverTheLastOne) {
    struct Case {
        const char* name;
        std::uint16_t neighbour;
        std::uint16_t score_before;
        std::uint16_t score_after;
        std::uint16_t neighbour_after;
    };
    const Case cases[] = {
        {"mould", MOULD_CELL, 0, 13, BLOCK_CELL},
        {"a block", BLOCK_CELL, 100, 105, EMPTY_CELL},
        {"a smiley", SMILEY_CELL, 0, 198, EMPTY_CELL},
        {"a sun at 0", SUN_CELL, 0, 0, EMPTY_CELL},
        {"a sun at 1", SUN_CELL, 1, 0, EMPTY_CELL},
        {"a sun at 5", SUN_CELL, 5, 4, EMPTY_CELL},
        // 65535 + 1 wraps to 0, the first point wraps back to 65535, and the second is taken.
        {"a sun at 65535", SUN_CELL, 65535, 65534, EMPTY_CELL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        place_player(t, 12, 20);
        t.state.smiley_active = 1;
        t.state.score = c.score_before;
        t.put(11, 20, c.neighbour);
        // The player faces up, so the neighbour at (11, 20) is hit within this call. No shot is
        // left flying afterwards, and the beep is the one of the hit.
        fire_shot(t.world);
        EXPECT_EQ(t.at(11, 20), c.neighbour_after);
        EXPECT_EQ(t.state.score, c.score_after);
        EXPECT_EQ(t.state.shot_step, 0);
        EXPECT_EQ(t.state.shot_pos, 0);
        EXPECT_EQ(t.machine.beeps_started(), 1U);
        EXPECT_EQ(t.state.smiley_active, c.neighbour == SMILEY_CELL ? 0 : 1);
    }
}

// From row 3 the new shot lands on row 2, with the frame right above it. The next move must erase
// the shot from (2, 7) before giving up at the frame, or a stray glyph would stay on the field.
TEST(FireShot, FreshShotVanishesAtTheFrameLeavingItsCellEmpty) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 3, 7);
    fire_shot(t.world);
    ASSERT_EQ(t.at(2, 7), SHOT_CELL);
    move_shot(t.world);
    EXPECT_EQ(t.at(2, 7), EMPTY_CELL);
    EXPECT_EQ(t.at(1, 7), cell_word(FRAME_ATTR, FRAME_HORIZONTAL));
    EXPECT_EQ(t.state.shot_step, 0);
    EXPECT_EQ(t.machine.beeps_started(), 0U);
}

}  // namespace
}  // namespace zemvo
