// SPDX-License-Identifier: GPL-2.0-or-later
// Where the heart, the club and the smiley may appear: one table of what each will take as its
// first cell, the rest of the field free. The heart and the club stop at 0xB3, the smiley at
// 0xB9, so each of them can land on the others, on mould and suns and on the player, and none
// on a block, the shot or the frame.
#include "play/spawn.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "play/club.hpp"
#include "play/heart.hpp"
#include "play/smiley.hpp"
#include "play_helpers.hpp"
#include "screen/random.hpp"

namespace zemvo {
namespace {

using testing::DrawTest;
using testing::player_word;
using testing::TestWorld;

// One spawn: the first cell it will be made to draw, and the spawn itself, which says where
// it landed.
struct Spawner {
    const char* name;
    int row, column;  // the first candidate
    std::function<void(TestWorld&)> steer;
    std::function<CellOffset(TestWorld&)> spawn;
    std::uint16_t glyph_cell;
};

DrawTest equals(std::uint16_t value) {
    return [value](std::uint16_t r) { return r == value; };
}

const Spawner spawners[] = {
    {"heart", 2, 12,
     [](TestWorld& t) {
         // Then column 31: consecutive draws alternate in parity, and so do their columns.
         ASSERT_TRUE(testing::seed_draws(t.state, {[](std::uint16_t r) { return r % 38 == 11; },
                                                   [](std::uint16_t r) { return r % 38 == 30; }}));
     },
     [](TestWorld& t) {
         EXPECT_TRUE(spawn_heart(t.world));
         EXPECT_EQ(t.state.heart_active, 1);
         return t.state.heart_pos;
     },
     HEART_CELL},
    {"club", 4, 1,
     [](TestWorld& t) {
         // Row 4 from the left, then row 14 from the left.
         const DrawTest from_left = [](std::uint16_t r) { return (r & 1U) == 1; };
         ASSERT_TRUE(testing::seed_draws(
             t.state, {[](std::uint16_t r) { return r % 22 == 2; }, from_left,
                       [](std::uint16_t r) { return r % 22 == 12; }, from_left}));
     },
     [](TestWorld& t) {
         EXPECT_TRUE(spawn_club(t.world));
         EXPECT_EQ(t.state.club_step, 2);
         return t.state.club_pos;
     },
     CLUB_CELL},
    {"smiley", 7, 7,
     [](TestWorld& t) { ASSERT_TRUE(testing::seed_draws(t.state, {equals(7 * 40 + 7 - 80)})); },
     [](TestWorld& t) {
         spawn_smiley(t.world);
         EXPECT_EQ(t.state.smiley_active, 1);
         EXPECT_EQ(t.state.player_dead, 0) << "a smiley placed on the player kills nobody yet";
         return t.state.smiley_pos;
     },
     SMILEY_CELL},
};

TEST(Spawn, WhatEachTakesAsItsCell) {
    struct Case {
        const char* name;
        std::uint16_t cell;
        bool heart, club, smiley;  // accepted by each
    };
    const Case cases[] = {
        {"empty", EMPTY_CELL, true, true, true},
        {"mould", MOULD_CELL, true, true, true},
        {"a sun", SUN_CELL, true, true, true},
        {"the heart", HEART_CELL, true, true, true},
        {"the club", CLUB_CELL, true, true, true},
        {"the smiley", SMILEY_CELL, true, true, true},
        {"the player", player_word(PLAYER_RIGHT), true, true, true},
        {"0xB3", cell_word(0x07, 0xB3), true, true, true},
        {"0xB4", cell_word(0x07, 0xB4), false, false, true},
        {"0xB9", cell_word(0x07, 0xB9), false, false, true},
        {"0xBA, the side frame", cell_word(FRAME_ATTR, FRAME_VERTICAL), false, false, false},
        {"a block", BLOCK_CELL, false, false, false},
        {"the shot", SHOT_CELL, false, false, false},
    };
    for (const Case& c : cases) {
        const bool accepted[] = {c.heart, c.club, c.smiley};
        for (std::size_t s = 0; s < std::size(spawners); ++s) {
            const Spawner& spawner = spawners[s];
            SCOPED_TRACE(std::string(spawner.name) + " on " + c.name);
            TestWorld t;
            testing::quiet_frame(t);
            t.state.bonus_threshold = 5000;
            t.put(spawner.row, spawner.column, c.cell);
            spawner.steer(t);
            const CellOffset landed = spawner.spawn(t);
            EXPECT_EQ(landed == cell_at(spawner.row, spawner.column), accepted[s]);
            EXPECT_EQ(t.page.cell(landed), spawner.glyph_cell);
            if (!accepted[s]) {
                EXPECT_EQ(t.at(spawner.row, spawner.column), c.cell) << "left as it was";
            }
        }
    }
}

// Nothing acceptable anywhere: each gives up after a whole period of the random source, which
// leaves it where it started, instead of drawing for ever.
TEST(Spawn, FindGivesUpAfterAWholePeriod) {
    TestWorld t;
    testing::quiet_frame(t);
    testing::fill_interior(t, BLOCK_CELL);
    for (const std::uint32_t per_candidate : {1U, 2U}) {
        SCOPED_TRACE(per_candidate);
        const std::uint16_t before = t.state.rng_state;
        std::uint32_t candidates = 0;
        const auto cell = find_spawn_cell(t.world, smiley_spawn_limit, per_candidate, [&] {
            ++candidates;
            for (std::uint32_t i = 0; i < per_candidate; ++i) {
                (void)random_next(t.world);
            }
            return cell_at(5, 5);
        });
        EXPECT_FALSE(cell.has_value());
        EXPECT_EQ(candidates, spawn_draw_limit / per_candidate);
        EXPECT_EQ(t.state.rng_state, before);
    }
}

}  // namespace
}  // namespace zemvo
