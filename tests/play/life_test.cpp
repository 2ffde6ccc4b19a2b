// SPDX-License-Identifier: GPL-2.0-or-later
// The player's move, the trap test, the tick delay, and the order of the steps in a tick.
#include "play/life.hpp"

#include <gtest/gtest.h>

#include "keyboard/handler.hpp"
#include "machine/pc/beep.hpp"
#include "machine/pc/scan_codes.hpp"
#include "play/player.hpp"
#include "play_helpers.hpp"

namespace zemvo {
namespace {

using testing::place_player;
using testing::player_word;
using testing::TestWorld;

// Plays short scenes on a scratch machine and reads the outcome back from the screen page, the
// world state, the clock and the beep count. A scene puts cells on the page, writes held keys,
// facing or actor fields straight into the state, calls one function of play and compares. Whole
// ticks also depend on the random source, so seed_draws steers them: its list has to match the
// tick's draws in number and order, and an actor already in play changes that list. The tests of
// step order let two steps meet in one cell, so that the end state tells which ran first.
struct Keys {
    bool up = false, left = false, right = false, down = false;
};

// Writes all four direction keys, so a key not named in the call counts as released. The state is
// set directly and no key interrupt takes part. Space is not touched; the firing tests set it
// themselves.
void hold(WorldState& state, Keys keys) {
    state.held_keys[held_up] = keys.up ? 1 : 0;
    state.held_keys[held_left] = keys.left ? 1 : 0;
    state.held_keys[held_right] = keys.right ? 1 : 0;
    state.held_keys[held_down] = keys.down ? 1 : 0;
}

// One scene of the move table: where the player starts, what he holds down, what stands in his
// way, and what must be true afterwards.
struct MoveCase {
    const char* name;
    int row, column;  // the player's cell
    Keys keys;
    int thing_row, thing_column;  // a cell set before the move (row -1: none)
    // A whole cell word, colour in the high byte and character in the low byte: 0x0320 is a blank
    // (0x20) in colour 3.
    std::uint16_t thing;
    // Equal to the start cell when the move is refused, which is how the test tells a blocked move
    // from a made one.
    int end_row, end_column;
    // Running into a creature kills but does not move him, so these rows also end in the start
    // cell.
    bool dead;
};

// No cell has row -1, so it can mark a scene without an obstacle. Only thing_row is compared with
// it; the column and word beside it are then ignored.
constexpr int none = -1;

// Three outcomes are covered: an empty target is entered, a solid one or the shot refuses the
// move, and a creature kills. Opposite keys add up to nothing, so Up, Left and Right from (12, 20)
// leave only the row change and end at (11, 20).
const MoveCase move_cases[] = {
    {"up into empty", 12, 20, {.up = true}, none, 0, 0, 11, 20, false},
    {"left into empty", 12, 20, {.left = true}, none, 0, 0, 12, 19, false},
    {"right into empty", 12, 20, {.right = true}, none, 0, 0, 12, 21, false},
    {"down into empty", 12, 20, {.down = true}, none, 0, 0, 13, 20, false},
    {"up and right give a diagonal",
     12,
     20,
     {.up = true, .right = true},
     none,
     0,
     0,
     11,
     21,
     false},
    {"down and left give a diagonal",
     12,
     20,
     {.left = true, .down = true},
     none,
     0,
     0,
     13,
     19,
     false},
    {"up and down cancel", 12, 20, {.up = true, .down = true}, none, 0, 0, 12, 20, false},
    {"left and right cancel", 12, 20, {.left = true, .right = true}, none, 0, 0, 12, 20, false},
    {"three keys leave one",
     12,
     20,
     {.up = true, .left = true, .right = true},
     none,
     0,
     0,
     11,
     20,
     false},
    {"all four cancel", 12, 20, {true, true, true, true}, none, 0, 0, 12, 20, false},
    {"blank left by a sun is empty", 12, 20, {.up = true}, 11, 20, 0x0320, 11, 20, false},
    {"into the top frame", 2, 20, {.up = true}, none, 0, 0, 2, 20, false},
    {"into the side frame", 12, 38, {.right = true}, none, 0, 0, 12, 38, false},
    {"into mould", 12, 20, {.up = true}, 11, 20, MOULD_CELL, 12, 20, false},
    {"into a block", 12, 20, {.up = true}, 11, 20, BLOCK_CELL, 12, 20, false},
    {"into a sun", 12, 20, {.up = true}, 11, 20, SUN_CELL, 12, 20, false},
    {"into the shot", 12, 20, {.up = true}, 11, 20, SHOT_CELL, 12, 20, false},
    {"into a heart", 12, 20, {.up = true}, 11, 20, HEART_CELL, 12, 20, true},
    {"into a club", 12, 20, {.left = true}, 12, 19, CLUB_CELL, 12, 20, true},
    {"into a smiley", 12, 20, {.right = true, .down = true}, 13, 21, SMILEY_CELL, 12, 20, true},
    {"creatures are known by character alone", 12, 20, {.up = true}, 11, 20, 0x0703, 12, 20, true},
};

TEST(PlayerMove, Table) {
    for (const MoveCase& c : move_cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        // Comes after the frame is drawn, so that the arrow stands on the finished field, and
        // before the obstacle goes down next to it.
        place_player(t, c.row, c.column);
        if (c.thing_row != none) {
            t.put(c.thing_row, c.thing_column, c.thing);
        }
        hold(t.state, c.keys);
        move_player(t.world);

        EXPECT_EQ(t.state.player_pos, cell_at(c.end_row, c.end_column));
        EXPECT_EQ(t.state.player_dead, c.dead ? 1 : 0);
        // The facing is left at 0 here, so the arrow points up even after a step left or down. In
        // the blocked and deadly scenes this also shows that his own cell was not disturbed.
        EXPECT_EQ(t.at(c.end_row, c.end_column), player_word(PLAYER_UP));
        // A scene that neither moves him nor has an obstacle, such as cancelled keys or the frame,
        // needs no further check: neither branch below runs.
        const bool moved = c.end_row != c.row || c.end_column != c.column;
        if (moved) {
            EXPECT_EQ(t.at(c.row, c.column), EMPTY_CELL);
        } else if (c.thing_row != none) {
            EXPECT_EQ(t.at(c.thing_row, c.thing_column), c.thing) << "what blocks stays";
        }
    }
}

// Only the target cell decides a diagonal step. Up and Left from (12, 20) aim at (11, 19), and the
// mould above and the block to the left are not looked at.
TEST(PlayerMove, DiagonalPassesBetweenTwoOccupiedNeighbours) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 12, 20);
    t.put(11, 20, MOULD_CELL);
    t.put(12, 19, BLOCK_CELL);
    hold(t.state, {.up = true, .left = true});
    move_player(t.world);
    EXPECT_EQ(t.state.player_pos, cell_at(11, 19));
    EXPECT_EQ(t.at(11, 19), player_word(PLAYER_UP));
    EXPECT_EQ(t.at(12, 20), EMPTY_CELL);
}

// Facing and direction of travel are independent: with facing 3 he walks down, yet the arrow drawn
// in the new cell points left.
TEST(PlayerMove, MovedArrowShowsTheCurrentFacing) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 12, 20);
    t.state.facing = 3;
    hold(t.state, {.down = true});
    move_player(t.world);
    EXPECT_EQ(t.at(13, 20), player_word(PLAYER_LEFT));
}

// When the player stays where he is, move_player still compares the character in his cell with the
// arrow for his facing and redraws it if they differ. Facings 0, 1, 2 and 3 stand for up, right,
// down and left.
TEST(PlayerMove, FacingRedraw) {
    struct Case {
        const char* name;
        std::uint8_t facing;
        std::uint16_t cell;  // what the player's cell holds before the move
        Keys keys;
        std::uint16_t after;
    };
    const Case cases[] = {
        {"turned while standing", 1, player_word(PLAYER_UP), {}, player_word(PLAYER_RIGHT)},
        {"turned while blocked", 2, player_word(PLAYER_UP), {.up = true}, player_word(PLAYER_DOWN)},
        {"turned with cancelling keys",
         3,
         player_word(PLAYER_UP),
         {.left = true, .right = true},
         player_word(PLAYER_LEFT)},
        // Only the character is compared: an arrow of the right shape is left alone.
        {"up to date in another colour", 0, 0x0718, {}, 0x0718},
        // A creature that entered the player's cell is written over by the arrow.
        {"a heart on the player's cell", 0, HEART_CELL, {}, player_word(PLAYER_UP)},
        {"a club on the player's cell", 1, CLUB_CELL, {.up = true}, player_word(PLAYER_RIGHT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        // Set by hand instead of with place_player, because the cell has to hold the word of the
        // case, which may be a creature or an arrow that is out of date.
        t.state.player_pos = cell_at(12, 20);
        t.put(12, 20, c.cell);
        // Blocks the way up, so the cases that hold Up stay in place like the others.
        t.put(11, 20, MOULD_CELL);
        t.state.facing = c.facing;
        hold(t.state, c.keys);
        move_player(t.world);
        EXPECT_EQ(t.at(12, 20), c.after);
        EXPECT_EQ(t.state.player_pos, cell_at(12, 20));
        // A creature found on his own cell does not kill him here. move_player sets the flag only
        // for a creature in the cell he tries to enter.
        EXPECT_EQ(t.state.player_dead, 0);
    }
}

// The death flag does not stop movement within a tick. The cell he leaves is blanked whatever it
// holds, so the club in it disappears, and the flag stays set.
TEST(PlayerMove, PlayerAlreadyKilledStillMovesAndLeavesHisCellEmpty) {
    TestWorld t;
    testing::quiet_frame(t);
    t.state.player_pos = cell_at(12, 20);
    t.put(12, 20, CLUB_CELL);  // the club that killed him took his cell
    t.state.player_dead = 1;
    hold(t.state, {.right = true});
    move_player(t.world);
    EXPECT_EQ(t.state.player_pos, cell_at(12, 21));
    EXPECT_EQ(t.at(12, 20), EMPTY_CELL);
    EXPECT_EQ(t.at(12, 21), player_word(PLAYER_UP));
    EXPECT_EQ(t.state.player_dead, 1);
}

// Closes three sides with mould and puts the way out on the fourth. As in a move, a blank counts
// by its character and not its colour; the shot counts as a way out too, although move_player
// would not let him step into it.
TEST(CheckTrapped, OneWayOutIsEnough) {
    struct Case {
        const char* name;
        int delta;
        std::uint16_t way_out;
    };
    const Case cases[] = {
        {"empty above", delta_up, EMPTY_CELL},
        {"empty left", delta_left, EMPTY_CELL},
        {"empty right", delta_right, EMPTY_CELL},
        {"empty below", delta_down, EMPTY_CELL},
        {"a blank left by a sun", delta_down, 0x0320},
        {"the shot beside him", delta_left, SHOT_CELL},
        {"the shot in another colour", delta_up, 0x07FA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        place_player(t, 12, 20);
        for (const int d : {delta_up, delta_left, delta_right, delta_down}) {
            t.page.set_cell(step(t.state.player_pos, d), d == c.delta ? c.way_out : MOULD_CELL);
        }
        check_trapped(t.world);
        EXPECT_EQ(t.state.player_dead, 0);
    }
}

// The trap test looks only at the four direct neighbours. move_player would accept a step to (11,
// 19) from here, but that does not save him.
TEST(CheckTrapped, BoxedInDiesThoughADiagonalIsFree) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 12, 20);
    for (const int d : {delta_up, delta_left, delta_right, delta_down}) {
        t.page.set_cell(step(t.state.player_pos, d), MOULD_CELL);
    }
    check_trapped(t.world);
    EXPECT_EQ(t.state.player_dead, 1);
    EXPECT_EQ(t.at(11, 19), EMPTY_CELL);
}

TEST(CheckTrapped, CornerWithFrameBlockAndSun) {
    TestWorld t;
    testing::quiet_frame(t);
    // The top left cell of the play area: the frame closes it above (row 1) and on the left
    // (column 0), so the block and the sun only have to close the other two sides.
    place_player(t, 2, 1);
    t.put(2, 2, BLOCK_CELL);
    t.put(3, 1, SUN_CELL);
    check_trapped(t.world);
    EXPECT_EQ(t.state.player_dead, 1);
}

// All four neighbours are empty, so nothing traps him. The flag must be left as it was and not be
// rewritten with the result of this test.
TEST(CheckTrapped, NeverRevivesAKilledPlayer) {
    TestWorld t;
    testing::quiet_frame(t);
    place_player(t, 12, 20);
    t.state.player_dead = 1;
    check_trapped(t.world);
    EXPECT_EQ(t.state.player_dead, 1);
}

// The expected waits fit 2000 less the score divided by 33, rounded down: 32 still gives 2000, 33
// gives 1999, and 65535 / 33 = 1985 leaves 15. The two highest scores show that the whole unsigned
// 16-bit range keeps a positive wait.
TEST(TickDelay, ShrinksWithTheScore) {
    const std::pair<std::uint16_t, std::uint64_t> cases[] = {
        {0, 2000}, {32, 2000}, {33, 1999}, {3300, 1900}, {65534, 15}, {65535, 15}};
    for (const auto& [score, units] : cases) {
        SCOPED_TRACE(score);
        TestWorld t;
        t.state.score = score;
        tick_delay(t.world);
        // The world is new in each case, so the clock reading is the wait itself.
        EXPECT_EQ(t.machine.clock(), units);
        EXPECT_EQ(t.machine.beeps_started(), 0U);
    }
}

// A framed field with the player at the start cell and no actor about.
void quiet_field(TestWorld& t) {
    testing::quiet_frame(t);
    place_player(t, 12, 20);
}

// The draws of a tick with no actor, a club spawn test that fails and no growth: the poll,
// the club's spawn test, the growth test.
std::vector<testing::DrawTest> quiet_tick_draws() {
    // The club appears only on a draw of at most 750 and the mould grows only on one of at most
    // 384, so these tests pick draws that miss both. The heart adds no draw, as the threshold of
    // 999 set by quiet_frame keeps it from spawning.
    return {testing::any_draw, [](std::uint16_t r) { return r > 750; },
            [](std::uint16_t r) { return r > 384; }};
}

TEST(PlayTick, QuietTickDrawsThreeValuesAndWaits) {
    TestWorld t;
    quiet_field(t);
    ASSERT_TRUE(testing::seed_draws(t.state, quiet_tick_draws()));
    const std::uint16_t before = t.state.rng_state;
    EXPECT_TRUE(play_tick(t.world));
    // Counting the draws guards the lists used in the other tests: a step that began to draw once
    // more would shift all later draws to the wrong test.
    EXPECT_EQ(testing::draws_between(before, t.state.rng_state), 3U);
    EXPECT_EQ(t.machine.clock(), 2000U);
    EXPECT_EQ(t.at(12, 20), player_word(PLAYER_UP));
}

// Growth shows in a single cell: mould that grows turns into a block. The limit itself still
// grows.
TEST(PlayTick, GrowthDrawOf384GrowsAnd385DoesNot) {
    for (const std::uint16_t draw : {std::uint16_t{384}, std::uint16_t{385}}) {
        SCOPED_TRACE(draw);
        TestWorld t;
        quiet_field(t);
        t.put(5, 5, MOULD_CELL);
        // Pinning the third draw also fixes the two before it, because each state of the source
        // has exactly one predecessor. The assertion therefore also confirms that the club's draw
        // ahead of 384 or 385 is above 750.
        ASSERT_TRUE(testing::seed_draws(t.state,
                                        {testing::any_draw, [](std::uint16_t r) { return r > 750; },
                                         [draw](std::uint16_t r) { return r == draw; }}));
        play_tick(t.world);
        EXPECT_EQ(t.at(5, 5), draw == 384 ? BLOCK_CELL : MOULD_CELL);
    }
}

TEST(PlayTick, AutoFireAndSpaceFireOnceWhenTheFirstLaunchesAShot) {
    TestWorld t;
    quiet_field(t);
    ASSERT_TRUE(testing::seed_draws(t.state, quiet_tick_draws()));
    t.state.auto_fire = 1;
    t.state.held_keys[held_space] = 1;
    play_tick(t.world);
    // Fired at step 13, moved once at step 16; the Space test found it flying.
    EXPECT_EQ(t.state.shot_step, -80);
    // A step of -80 bytes is one row up, 40 cells of 2 bytes. The shot starts at (11, 20), next to
    // the player, and its single move takes it to (10, 20). A second move would have left it in
    // row 9.
    EXPECT_EQ(t.state.shot_pos, cell_at(10, 20));
    EXPECT_EQ(t.at(10, 20), SHOT_CELL);
    EXPECT_EQ(t.at(11, 20), EMPTY_CELL);
    EXPECT_EQ(t.machine.beeps_started(), 0U);
}

TEST(PlayTick, ShotFiredBySpaceHasTakenOneStepWhenTheTickEnds) {
    TestWorld t;
    quiet_field(t);
    ASSERT_TRUE(testing::seed_draws(t.state, quiet_tick_draws()));
    t.state.held_keys[held_space] = 1;
    // Facing right, the shot starts at (12, 21) and is moved on to (12, 22) in the same tick,
    // because the shot's move comes after both firing steps.
    t.state.facing = 1;
    play_tick(t.world);
    EXPECT_EQ(t.state.shot_pos, cell_at(12, 22));
    EXPECT_EQ(t.at(12, 22), SHOT_CELL);
    EXPECT_EQ(t.at(12, 21), EMPTY_CELL);
}

// A hit at point-blank range leaves no shot in flight, so the Space test may fire again in the
// same tick, unlike on the open field, where the first shot is still under way. The two hits give
// 13 + 5 = 18 points.
TEST(PlayTick, PointBlankTwiceInATickAndTheScoreShowsNextTick) {
    TestWorld t;
    quiet_field(t);
    t.put(11, 20, MOULD_CELL);
    ASSERT_TRUE(testing::seed_draws(t.state, quiet_tick_draws()));
    t.state.auto_fire = 1;
    t.state.held_keys[held_space] = 1;
    play_tick(t.world);
    // Auto-fire turns the mould into a block (15 - 2), Space then clears the block (7 - 2).
    EXPECT_EQ(t.at(11, 20), EMPTY_CELL);
    EXPECT_EQ(t.state.score, 18);
    EXPECT_EQ(t.state.shot_step, 0);
    EXPECT_EQ(t.machine.beeps_started(), 2U);
    EXPECT_EQ(t.char_at(0, 5), '0') << "the status line was written before the hits";

    // No more firing, so the second tick adds neither beeps nor points and only brings the status
    // line up to date. The draws have to be seeded again, since the first tick used up its three.
    t.state.auto_fire = 0;
    t.state.held_keys[held_space] = 0;
    ASSERT_TRUE(testing::seed_draws(t.state, quiet_tick_draws()));
    play_tick(t.world);
    EXPECT_EQ(t.char_at(0, 4), '1');
    EXPECT_EQ(t.char_at(0, 5), '8');
    // One beep for each hit and a full wait for each tick. The score of 18 is still below 33, so
    // the second wait is not shorter than the first.
    EXPECT_EQ(t.machine.clock(), 2U * beep_units + 2000U + 2000U);
}

TEST(PlayTick, HeartFallsTwoRowsATickWithFourBeeps) {
    TestWorld t;
    quiet_field(t);
    t.put(5, 10, HEART_CELL);
    t.state.heart_pos = cell_at(5, 10);
    t.state.heart_active = 1;
    // Poll, trail, club spawn test, trail, growth test; trails above 15 leave the cells empty.
    const auto no_trail = [](std::uint16_t r) { return testing::byte_sum(r) > 15; };
    // The club's draw lies between the two trail draws because the heart falls once before the
    // club's turn and once after it. Both trail draws must miss, or something other than a blank
    // could stay in rows 5 and 6.
    ASSERT_TRUE(testing::seed_draws(
        t.state, {testing::any_draw, no_trail, [](std::uint16_t r) { return r > 750; }, no_trail,
                  [](std::uint16_t r) { return r > 384; }}));
    play_tick(t.world);
    EXPECT_EQ(t.state.heart_pos, cell_at(7, 10));
    EXPECT_EQ(t.at(7, 10), HEART_CELL);
    EXPECT_EQ(t.at(5, 10), EMPTY_CELL);
    EXPECT_EQ(t.at(6, 10), EMPTY_CELL);
    EXPECT_EQ(t.machine.beeps_started(), 4U);
}

TEST(PlayTick, TurnByQShowsAtTheEndOfTheSameTick) {
    TestWorld t;
    // Needed for the scan codes queued below to reach the game; the other tests do without it
    // because they write the held keys directly.
    install_key_interrupt_handler(t.world);
    quiet_field(t);
    // A press followed by its release. Only the press turns the player, one step back from facing
    // 0, which wraps round to 3. He stands still, so it is move_player's redraw that shows the new
    // arrow.
    t.keys({scan::q, scan::q | scan::break_bit});
    // Two looks at the queue (the Q, then empty), the club's test, the growth test.
    ASSERT_TRUE(testing::seed_draws(
        t.state, {testing::any_draw, testing::any_draw, [](std::uint16_t r) { return r > 750; },
                  [](std::uint16_t r) { return r > 384; }}));
    play_tick(t.world);
    EXPECT_EQ(t.state.facing, 3);
    EXPECT_EQ(t.at(12, 20), player_word(PLAYER_LEFT));
}

// A club runs into the player at step 5; the player, holding Right, still moves at step 17,
// and the death sequence of the next tick starts from his new cell.
TEST(PlayTick, KilledEarlierInTheTickThenMoves) {
    TestWorld t;
    quiet_field(t);
    t.put(12, 19, CLUB_CELL);
    t.state.club_pos = cell_at(12, 19);
    // Two bytes are one cell to the right, so the club's next step leads from (12, 19) into the
    // player's cell. As a club is already in play there is no spawn test, and the tick draws only
    // for the poll and for growth.
    t.state.club_step = 2;
    ASSERT_TRUE(
        testing::seed_draws(t.state, {testing::any_draw, [](std::uint16_t r) { return r > 384; }}));
    hold(t.state, {.right = true});
    EXPECT_TRUE(play_tick(t.world));
    EXPECT_EQ(t.state.player_dead, 1);
    EXPECT_EQ(t.state.player_pos, cell_at(12, 21));
    EXPECT_EQ(t.at(12, 20), EMPTY_CELL) << "the club's cell is erased by the move";
    EXPECT_EQ(t.at(12, 19), EMPTY_CELL);
    EXPECT_EQ(t.at(12, 21), player_word(PLAYER_UP));

    // The death flag set in the last tick is acted on only now. Spark 0 ends in the top row of the
    // play area at column 21, the player's new column; a sequence started from his old cell would
    // have left it at (2, 20).
    EXPECT_FALSE(play_tick(t.world));
    EXPECT_EQ(t.state.spark_positions[0], cell_at(2, 21));
    EXPECT_EQ(t.state.spark_positions[3], cell_at(12, 1));
}

// The same collision without a key held. With no move to blank the cell, the redraw of the arrow
// covers the club instead, and the player is dead all the same.
TEST(PlayTick, KilledEarlierInTheTickStandingStillRedrawsTheArrowOverTheClub) {
    TestWorld t;
    quiet_field(t);
    t.put(12, 19, CLUB_CELL);
    t.state.club_pos = cell_at(12, 19);
    t.state.club_step = 2;
    ASSERT_TRUE(
        testing::seed_draws(t.state, {testing::any_draw, [](std::uint16_t r) { return r > 384; }}));
    EXPECT_TRUE(play_tick(t.world));
    EXPECT_EQ(t.state.player_dead, 1);
    EXPECT_EQ(t.at(12, 20), player_word(PLAYER_UP));
    EXPECT_EQ(t.state.club_step, 2) << "the club finds its glyph gone only at its next step";
}

// The club runs before the smiley: the club steps into (10, 10), then the smiley's homing
// step takes that cell from it. Its jump is fenced in by frame glyphs.
TEST(PlayTick, ClubMovesBeforeTheSmiley) {
    TestWorld t;
    testing::quiet_frame(t);
    // Up and to the left of the smiley, so that a homing step from (11, 11) leads diagonally to
    // (10, 10), the very cell the club enters from (10, 9).
    place_player(t, 3, 3);
    t.put(10, 9, CLUB_CELL);
    t.state.club_pos = cell_at(10, 9);
    t.state.club_step = 2;
    t.put(11, 11, SMILEY_CELL);
    t.state.smiley_pos = cell_at(11, 11);
    t.state.smiley_active = 1;
    // The four glyphs stand two rows and two columns away from (10, 10), the cell the smiley
    // reaches with its homing step.
    for (const auto& [row, column] : {std::pair{8, 8}, {8, 12}, {12, 8}, {12, 12}}) {
        t.put(row, column, cell_word(FRAME_ATTR, FRAME_VERTICAL));
    }
    // Poll, the smiley's three draws (a homing step), the growth test.
    ASSERT_TRUE(testing::seed_draws(
        t.state, {testing::any_draw, [](std::uint16_t r) { return r <= 20000; }, testing::any_draw,
                  testing::any_draw, [](std::uint16_t r) { return r > 384; }}));
    play_tick(t.world);
    EXPECT_EQ(t.at(10, 10), SMILEY_CELL);
    EXPECT_EQ(t.state.smiley_pos, cell_at(10, 10));
    // Blank because the club did leave it, so its step into (10, 10) came before the smiley's.
    EXPECT_EQ(t.at(10, 9), EMPTY_CELL);
    EXPECT_EQ(t.at(11, 11), EMPTY_CELL);
    EXPECT_EQ(t.state.club_step, 2) << "the club finds its cell taken only at its next step";
}

// The flag is tested at the start of the tick, so nothing needs seeding. The beeps add up as 20
// waves of 8, which is 160, and one for each of the 22 x 38 = 836 interior cells.
TEST(PlayTick, DeathTestEndsTheLifeBeforeAnyStepOfPlay) {
    TestWorld t;
    quiet_field(t);
    t.state.player_dead = 1;
    t.put(11, 20, SHOT_CELL);
    t.state.shot_pos = cell_at(11, 20);
    t.state.shot_step = -80;
    EXPECT_FALSE(play_tick(t.world));
    // The explosion (20 waves from the start cell) and the 836 cells of the curtain, and no
    // step of play: the shot was not moved.
    EXPECT_EQ(t.machine.beeps_started(), 160U + 836U);
    EXPECT_EQ(t.state.shot_step, -80);
    testing::for_each_interior(
        [&](int row, int column) { ASSERT_EQ(t.at(row, column), MOULD_CELL); });
}

TEST(PlayLife, SetUpResetsThePlayerAndTheSmileyButNotTheOtherActors) {
    TestWorld t;
    testing::quiet_frame(t);
    // The values that set-up has to clear start out different from 0, so that the checks for 0
    // below cannot pass by accident.
    t.state.facing = 2;
    t.state.smiley_active = 1;
    t.state.player_dead = 1;
    t.state.heart_active = 1;  // left from the last life: its cell is gone with the old field
    t.state.heart_pos = cell_at(9, 9);
    t.state.shot_step = 2;
    t.state.shot_pos = cell_at(4, 4);
    // Above the score of 0, so a status update grants no bonus and places no smiley, which would
    // upset the check of smiley_active.
    t.state.bonus_threshold = 999;
    // Stop inside the first beep: the heart's fall step, after the shot's first move.
    t.machine.set_stop_clock(1);
    // The stop clock breaks out of play_life with RunStopped in the middle of the first tick. This
    // leaves the state open to inspection just after set-up, before more play can change it.
    EXPECT_THROW(play_life(t.world), RunStopped);
    EXPECT_EQ(t.state.player_pos, player_start);
    EXPECT_EQ(t.at(12, 20), player_word(PLAYER_UP));
    EXPECT_EQ(t.state.facing, 0);
    EXPECT_EQ(t.state.smiley_active, 0);
    EXPECT_EQ(t.state.player_dead, 0);
    EXPECT_EQ(t.state.shot_step, 0) << "the stale shot ended at the first move";
    EXPECT_EQ(t.state.shot_pos, 0);
    EXPECT_EQ(t.state.heart_active, 1) << "the heart ends only after its beep";
    EXPECT_EQ(t.machine.beeps_started(), 1U);
}

}  // namespace
}  // namespace zemvo
