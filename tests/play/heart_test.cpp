// SPDX-License-Identifier: GPL-2.0-or-later
// The heart: its spawn test, its fall, its trail, and what it meets on the way down.
#include "play/heart.hpp"

#include <gtest/gtest.h>

#include "machine/pc/beep.hpp"
#include "play/club.hpp"
#include "play/shot.hpp"
#include "play_helpers.hpp"

namespace zemvo {
namespace {

using testing::byte_sum;
using testing::DrawTest;
using testing::place_player;
using testing::player_word;
using testing::TestWorld;

const DrawTest spawns = [](std::uint16_t r) { return r >= 50000; };
const DrawTest no_trail = [](std::uint16_t r) { return byte_sum(r) > 15; };
const DrawTest mould_trail = [](std::uint16_t r) { return byte_sum(r) <= 15; };
DrawTest in_column(int column) {
    return [column](std::uint16_t r) { return r % 38 == static_cast<unsigned>(column - 1); };
}

// A framed field whose spawn limit is 5 (a threshold of 5000) and no mould counted.
void heart_field(TestWorld& t) {
    testing::quiet_frame(t);
    t.state.bonus_threshold = 5000;
    t.state.mould_count = 0;
}

void falling_heart(TestWorld& t, int row, int column) {
    t.put(row, column, HEART_CELL);
    t.state.heart_pos = cell_at(row, column);
    t.state.heart_active = 1;
}

TEST(HeartSpawnTest, LimitRisesWithTheThreshold) {
    struct Case {
        std::uint16_t threshold;
        std::uint16_t mould_count;
        bool draws;
    };
    const Case cases[] = {{5000, 4, true},    {5000, 5, false}, {10000, 9, true},
                          {10000, 10, false}, {999, 0, false},  {65535, 64, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threshold << " " << c.mould_count);
        TestWorld t;
        heart_field(t);
        t.state.bonus_threshold = c.threshold;
        t.state.mould_count = c.mould_count;
        testing::force_next_draw(t.state, 49999);  // a draw, if made, declines
        const std::uint16_t before = t.state.rng_state;
        step_heart(t.world);
        EXPECT_EQ(testing::draws_between(before, t.state.rng_state), c.draws ? 1U : 0U);
        EXPECT_EQ(t.state.heart_active, 0);
        EXPECT_EQ(t.machine.beeps_started(), 0U);
    }
}

TEST(HeartSpawnTest, ADrawOf50000SpawnsAndTheHeartFallsAtOnce) {
    TestWorld t;
    heart_field(t);
    testing::force_next_draw(t.state, 50000);
    const std::uint16_t candidate = testing::rng_after(50000);
    const std::uint16_t trail = testing::rng_after(candidate);
    const int column = 1 + candidate % 38;
    step_heart(t.world);
    EXPECT_EQ(t.state.heart_active, 1);
    EXPECT_EQ(t.state.heart_pos, cell_at(3, column));
    EXPECT_EQ(t.at(3, column), HEART_CELL);
    EXPECT_EQ(t.at(2, column), testing::byte_sum(trail) <= 15 ? MOULD_CELL : EMPTY_CELL);
    EXPECT_EQ(t.state.rng_state, trail);
    EXPECT_EQ(t.machine.beeps_started(), 2U);
}

// With every cell of row 2 a block or the shot no draw can succeed: the spawn gives up after
// a whole period of the random source, which leaves it where it was.
TEST(HeartSpawn, GivesUpWhenRowTwoIsFull) {
    TestWorld t;
    heart_field(t);
    for (int column = 1; column <= 38; ++column) {
        t.put(2, column, column == 17 ? SHOT_CELL : BLOCK_CELL);
    }
    testing::force_next_draw(t.state, 60000);
    const std::uint16_t after_spawn_test = 60000;
    step_heart(t.world);
    EXPECT_EQ(t.state.heart_active, 0);
    EXPECT_EQ(t.state.rng_state, after_spawn_test);
    // The last candidate drawn was the period's last value, the spawn test's own.
    EXPECT_EQ(t.state.heart_pos, cell_at(2, 1 + 60000 % 38));
    EXPECT_EQ(t.machine.beeps_started(), 0U);
    for (int column = 1; column <= 38; ++column) {
        EXPECT_EQ(t.char_at(2, column), column == 17 ? SHOT : BLOCK);
    }
    EXPECT_EQ(t.char_at(3, 1 + 60000 % 38), EMPTY) << "no fall step";
}

TEST(HeartFall, TrailByTheSumOfTheDrawsBytes) {
    struct Case {
        std::uint16_t draw;
        std::uint16_t trail;
    };
    const Case cases[] = {{0x0000, MOULD_CELL}, {0x0F00, MOULD_CELL}, {0x0708, MOULD_CELL},
                          {0x0808, EMPTY_CELL}, {0x1000, EMPTY_CELL}, {0xFF10, MOULD_CELL},
                          {0xFF11, EMPTY_CELL}, {0x8080, MOULD_CELL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        TestWorld t;
        heart_field(t);
        falling_heart(t, 5, 5);
        testing::force_next_draw(t.state, c.draw);
        step_heart(t.world);
        EXPECT_EQ(t.at(5, 5), c.trail);
        EXPECT_EQ(t.at(6, 5), HEART_CELL);
        EXPECT_EQ(t.state.heart_pos, cell_at(6, 5));
        EXPECT_EQ(t.state.rng_state, c.draw) << "one draw per fall step";
        EXPECT_EQ(t.machine.beeps_started(), 2U);
    }
}

TEST(HeartFall, TakesWhateverStandsBelow) {
    for (const std::uint16_t below : {MOULD_CELL, BLOCK_CELL, SUN_CELL, CLUB_CELL, SMILEY_CELL}) {
        SCOPED_TRACE(below);
        TestWorld t;
        heart_field(t);
        falling_heart(t, 5, 5);
        t.put(6, 5, below);
        ASSERT_TRUE(testing::seed_draws(t.state, {no_trail}));
        step_heart(t.world);
        EXPECT_EQ(t.at(6, 5), HEART_CELL);
        EXPECT_EQ(t.at(5, 5), EMPTY_CELL);
        EXPECT_EQ(t.state.player_dead, 0);
    }
}

TEST(HeartFall, OntoThePlayerKills) {
    TestWorld t;
    heart_field(t);
    place_player(t, 6, 5);
    falling_heart(t, 5, 5);
    ASSERT_TRUE(testing::seed_draws(t.state, {no_trail}));
    step_heart(t.world);
    EXPECT_EQ(t.state.player_dead, 1);
    EXPECT_EQ(t.at(6, 5), HEART_CELL);
    EXPECT_EQ(t.state.player_pos, cell_at(6, 5));
}

// The death is known before the second beep, and the heart is drawn after it.
TEST(HeartFall, StateDuringTheBeepOfAFallOntoThePlayer) {
    TestWorld t;
    heart_field(t);
    place_player(t, 6, 5);
    falling_heart(t, 5, 5);
    ASSERT_TRUE(testing::seed_draws(t.state, {mould_trail}));
    t.machine.set_stop_clock(beep_units + 1);
    EXPECT_THROW(step_heart(t.world), RunStopped);
    EXPECT_EQ(t.state.player_dead, 1);
    EXPECT_EQ(t.at(5, 5), MOULD_CELL);
    EXPECT_EQ(t.at(6, 5), player_word(PLAYER_UP));
    EXPECT_EQ(t.state.heart_pos, cell_at(5, 5));
}

TEST(HeartFall, StateDuringTheFirstBeep) {
    TestWorld t;
    heart_field(t);
    falling_heart(t, 5, 5);
    const std::uint16_t before = t.state.rng_state;
    t.machine.set_stop_clock(1);
    EXPECT_THROW(step_heart(t.world), RunStopped);
    EXPECT_EQ(t.at(5, 5), HEART_CELL);
    EXPECT_EQ(t.state.rng_state, before) << "the trail is drawn after the beep";
}

// A shot below a falling heart, and some mould elsewhere to show the growth.
TEST(HeartFall, IntoTheShot) {
    struct Case {
        const char* name;
        DrawTest trail;
        std::uint16_t heart_cell, shot_cell;  // after
        std::uint16_t mould_count;
    };
    const Case cases[] = {
        {"no trail", no_trail, EMPTY_CELL, EMPTY_CELL, 4},
        // The trail stays, and the growth hardens it at once and spreads it into the cell
        // the shot left.
        {"a mould trail", mould_trail, BLOCK_CELL, MOULD_CELL, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        heart_field(t);
        t.state.bonus_threshold = 999;  // no spawn test draw after the end
        t.state.score = 40;
        falling_heart(t, 5, 5);
        t.put(6, 5, SHOT_CELL);
        t.state.shot_pos = cell_at(6, 5);
        t.state.shot_step = -80;
        t.put(15, 15, MOULD_CELL);
        ASSERT_TRUE(testing::seed_draws(t.state, {c.trail}));
        const std::uint16_t after_trail = testing::rng_after(t.state.rng_state);
        step_heart(t.world);
        EXPECT_EQ(t.state.score, 140);
        EXPECT_EQ(t.state.heart_active, 0);
        EXPECT_EQ(t.state.shot_step, 0);
        EXPECT_EQ(t.state.shot_pos, cell_at(6, 5)) << "the heart leaves shot_pos as it was";
        EXPECT_EQ(t.at(5, 5), c.heart_cell);
        EXPECT_EQ(t.at(6, 5), c.shot_cell);
        EXPECT_EQ(t.at(7, 5), EMPTY_CELL);
        EXPECT_EQ(t.at(15, 15), BLOCK_CELL);
        EXPECT_EQ(t.at(14, 15), MOULD_CELL);
        EXPECT_EQ(t.state.mould_count, c.mould_count);
        EXPECT_EQ(t.state.rng_state, after_trail);
        EXPECT_EQ(t.machine.beeps_started(), 1U);
    }
}

// Each end of a heart grows the mould and then takes the spawn test against the count of the
// mould that growth just made, not the mould on the whole field.
TEST(HeartFall, EndThenSpawnTestOnTheFreshCount) {
    TestWorld t;
    heart_field(t);
    t.state.heart_active = 1;  // its cell was erased since its last step
    t.state.heart_pos = cell_at(9, 9);
    t.state.mould_count = 200;  // stale: the growth recounts
    ASSERT_TRUE(testing::seed_draws(t.state, {spawns, in_column(20), no_trail}));
    step_heart(t.world);
    EXPECT_EQ(t.state.heart_active, 1);
    EXPECT_EQ(t.state.heart_pos, cell_at(3, 20));
    EXPECT_EQ(t.at(3, 20), HEART_CELL);
    EXPECT_EQ(t.machine.beeps_started(), 3U) << "one for the vanished heart, two for the fall";
}

TEST(HeartFall, VanishedHeartGrowsTheMould) {
    TestWorld t;
    heart_field(t);
    t.state.bonus_threshold = 999;
    falling_heart(t, 9, 9);
    t.put(9, 9, CLUB_CELL);  // a club ran into it
    t.put(15, 15, MOULD_CELL);
    const std::uint16_t before = t.state.rng_state;
    step_heart(t.world);
    EXPECT_EQ(t.state.heart_active, 0);
    EXPECT_EQ(t.at(9, 9), CLUB_CELL);
    EXPECT_EQ(t.at(15, 15), BLOCK_CELL);
    EXPECT_EQ(t.state.rng_state, before);
    EXPECT_EQ(t.machine.beeps_started(), 1U);
}

// From row 2 to row 23 in 21 steps; the next one leaves the trail in row 23, beeps twice and
// ends the heart, and its growth hardens a mould trail at once.
TEST(HeartFall, FromTopToBottom) {
    TestWorld t;
    heart_field(t);
    t.state.bonus_threshold = 999;
    falling_heart(t, 2, 30);
    for (int i = 0; i < 21; ++i) {
        ASSERT_TRUE(testing::seed_draws(t.state, {no_trail}));
        step_heart(t.world);
    }
    EXPECT_EQ(t.state.heart_pos, cell_at(23, 30));
    EXPECT_EQ(t.machine.beeps_started(), 42U);
    ASSERT_TRUE(testing::seed_draws(t.state, {mould_trail}));
    step_heart(t.world);
    EXPECT_EQ(t.state.heart_active, 0);
    EXPECT_EQ(t.at(23, 30), BLOCK_CELL);
    EXPECT_EQ(t.at(22, 30), MOULD_CELL);
    EXPECT_EQ(t.at(24, 30), cell_word(FRAME_ATTR, FRAME_HORIZONTAL));
    EXPECT_EQ(t.machine.beeps_started(), 44U);
    for (int row = 2; row <= 21; ++row) {
        EXPECT_EQ(t.at(row, 30), EMPTY_CELL) << row;
    }
}

TEST(HeartFall, ShotByTheFlyingShotEndsWithoutGrowth) {
    TestWorld t;
    heart_field(t);
    t.state.bonus_threshold = 999;
    falling_heart(t, 5, 5);
    t.put(7, 5, SHOT_CELL);
    t.state.shot_pos = cell_at(7, 5);
    t.state.shot_step = -80;
    t.put(15, 15, MOULD_CELL);
    move_shot(t.world);  // to (6, 5)
    move_shot(t.world);  // into the heart
    ASSERT_EQ(t.state.heart_active, 0);
    EXPECT_EQ(t.state.score, 100);
    EXPECT_EQ(t.at(5, 5), EMPTY_CELL);
    const auto beeps = t.machine.beeps_started();
    step_heart(t.world);
    EXPECT_EQ(t.at(15, 15), MOULD_CELL) << "no growth";
    EXPECT_EQ(t.machine.beeps_started(), beeps);
}

// A heart placed on the player's arrow in row 2 kills nobody; its first fall step writes the
// trail over the arrow while the player stays where player_pos says.
TEST(HeartSpawn, OnThePlayersArrowInRowTwo) {
    TestWorld t;
    heart_field(t);
    place_player(t, 2, 9);
    ASSERT_TRUE(testing::seed_draws(t.state, {spawns, in_column(9), no_trail}));
    step_heart(t.world);
    EXPECT_EQ(t.state.player_dead, 0);
    EXPECT_EQ(t.state.player_pos, cell_at(2, 9));
    EXPECT_EQ(t.at(2, 9), EMPTY_CELL);
    EXPECT_EQ(t.at(3, 9), HEART_CELL);
}

// The heart falls onto the club; the club's next step finds its glyph gone, ends, and paints
// the cell green, until the heart's next fall step moves on.
TEST(HeartMeetsClub, HeartFallsOntoTheClub) {
    TestWorld t;
    heart_field(t);
    falling_heart(t, 5, 10);
    t.put(6, 10, CLUB_CELL);
    t.state.club_pos = cell_at(6, 10);
    t.state.club_step = 2;
    ASSERT_TRUE(testing::seed_draws(t.state, {no_trail}));
    step_heart(t.world);
    step_club(t.world);
    EXPECT_EQ(t.state.club_step, 0);
    EXPECT_EQ(t.at(6, 10), cell_word(0x02, HEART));
    EXPECT_EQ(t.at(6, 11), EMPTY_CELL);
    ASSERT_TRUE(testing::seed_draws(t.state, {no_trail}));
    step_heart(t.world);
    EXPECT_EQ(t.at(7, 10), HEART_CELL);
    EXPECT_EQ(t.at(6, 10), EMPTY_CELL);
}

TEST(HeartMeetsClub, ClubRunsIntoTheHeart) {
    TestWorld t;
    heart_field(t);
    t.state.bonus_threshold = 999;
    falling_heart(t, 6, 11);
    t.put(6, 10, CLUB_CELL);
    t.state.club_pos = cell_at(6, 10);
    t.state.club_step = 2;
    step_club(t.world);
    ASSERT_EQ(t.at(6, 11), CLUB_CELL);
    step_heart(t.world);
    EXPECT_EQ(t.state.heart_active, 0);
    EXPECT_EQ(t.at(6, 11), CLUB_CELL);
    EXPECT_EQ(t.at(7, 11), EMPTY_CELL);
}

}  // namespace
}  // namespace zemvo
