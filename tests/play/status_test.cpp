// SPDX-License-Identifier: GPL-2.0-or-later
// The status line and the bonus rule.
#include "play/status.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "play_helpers.hpp"

namespace zemvo {
namespace {

using testing::TestWorld;

// Reads the characters of row 0 into one string of 40 and leaves their attributes out, so the
// colours of the line need checks of their own.
std::string row_zero(const TestWorld& t) {
    std::string text;
    for (int column = 0; column < page_columns; ++column) {
        text += static_cast<char>(t.char_at(0, column));
    }
    return text;
}

// Counts by character, whatever the attribute, and looks at the interior alone, so nothing on the
// status line can add to the number.
int smileys_on_field(const TestWorld& t) {
    int n = 0;
    testing::for_each_interior(
        [&](int row, int column) { n += t.char_at(row, column) == SMILEY ? 1 : 0; });
    return n;
}

// The left score belongs to the first player and the right one to the second. Whoever is at the
// controls shows the running score, the other the saved one: with player 1 current, 999 stands on
// the left and the running 1234 on the right, while the saved 77 is not shown.
TEST(UpdateStatus, FieldsOfTheStatusLine) {
    struct Case {
        const char* name;
        std::uint8_t current_player;
        std::uint16_t score, saved0, saved1, high_score;
        std::uint8_t lives;
        const char* row;
    };
    const Case cases[] = {
        {"first player at the controls", 0, 1234, 999, 77, 500, 2,
         " 01234  2  Zemvo  High-01234     00077  "},
        {"second player at the controls", 1, 1234, 999, 77, 5000, 0,
         " 00999  0  Zemvo  High-05000     01234  "},
        {"a one-player game shows 00000 for the second", 0, 65535, 0, 0, 0, 9,
         " 65535  9  Zemvo  High-65535     00000  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        // Out of reach of the first two cases. The third meets it exactly and takes a bonus, but
        // the threshold wraps to 4999 (0x1387), whose bit 3 is clear, so no life is added and the
        // digit stays 9.
        t.state.bonus_threshold = 65535;
        t.state.current_player = c.current_player;
        t.state.score = c.score;
        t.state.saved_scores = {c.saved0, c.saved1};
        t.state.high_score = c.high_score;
        t.state.lives = c.lives;
        update_status(t.world);
        EXPECT_EQ(row_zero(t), c.row);
        EXPECT_EQ(t.state.score, c.score);
        EXPECT_EQ(t.state.saved_scores[0], c.saved0);
        EXPECT_EQ(t.state.saved_scores[1], c.saved1);
        EXPECT_EQ(t.state.high_score, std::max(c.score, c.high_score)) << "never lowered";
        for (int column = 0; column < page_columns; ++column) {
            EXPECT_EQ(t.page.cell_attr(cell_at(0, column)), 0x02);
        }
    }
}

// The digit is written as a character into column 8 and the colour already there must survive.
// 0x4E differs from the 0x02 of the rest of the line, so writing a whole cell would show.
TEST(UpdateStatus, LivesDigitKeepsItsAttribute) {
    TestWorld t;
    testing::quiet_frame(t);
    t.page.set_attr(cell_at(0, 8), 0x4E);
    t.state.lives = 3;
    update_status(t.world);
    EXPECT_EQ(t.at(0, 8), cell_word(0x4E, '3'));
}

// The state before one call and what it must leave. `digit` is the raw character in column 8, '0'
// plus the lives, which runs past '9': ten lives give 0x3A. `smileys` serves both as the count on
// the field and as the value of the active flag, so it stays 0 or 1.
struct BonusCase {
    const char* name;
    std::uint16_t score, threshold;
    std::uint8_t lives;
    std::uint16_t threshold_after;
    std::uint8_t lives_after;
    std::uint8_t digit;
    int smileys;
};

// Reaching the threshold is enough, and it then moves up by 5000 in 16 bits. Whether a life comes
// too depends on the new value: 10000 is 0x2710 with bit 3 clear, so none; 15000 is 0x3A98 with
// bit 3 set, so one.
const BonusCase bonus_cases[] = {
    {"below the threshold", 4999, 5000, 2, 5000, 2, '2', 0},
    {"5000: a smiley alone", 5000, 5000, 2, 10000, 2, '2', 1},
    {"10000: a smiley and a life", 10000, 10000, 2, 15000, 3, '3', 1},
    {"above the threshold", 7531, 5000, 2, 10000, 2, '2', 1},
    {"one bonus per call", 30000, 5000, 2, 10000, 2, '2', 1},
    {"65000 wraps to 4464, no life", 65000, 65000, 1, 4464, 1, '1', 1},
    {"4464 then 9464 with a life", 65000, 4464, 1, 9464, 2, '2', 1},
    {"nine lives and a bonus show 0x3A", 10000, 10000, 9, 15000, 10, 0x3A, 1},
    {"255 lives and a bonus wrap to 0", 20000, 20000, 255, 25000, 0, '0', 1},
    {"the start-up call: 0 reaches 0", 0, 0, 0, 5000, 1, '1', 1},
};

TEST(UpdateStatus, BonusRule) {
    for (const BonusCase& c : bonus_cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        testing::quiet_frame(t);
        t.state.score = c.score;
        t.state.bonus_threshold = c.threshold;
        t.state.lives = c.lives;
        const std::uint16_t before = t.state.rng_state;
        update_status(t.world);
        EXPECT_EQ(t.state.bonus_threshold, c.threshold_after);
        EXPECT_EQ(t.state.lives, c.lives_after);
        EXPECT_EQ(t.char_at(0, 8), c.digit);
        EXPECT_EQ(smileys_on_field(t), c.smileys);
        EXPECT_EQ(t.state.smiley_active, c.smileys);
        EXPECT_EQ(t.state.score, c.score);
        // Placing a smiley draws random values, so the source may be held to its old state just
        // where no bonus was due.
        if (c.smileys == 0) {
            EXPECT_EQ(t.state.rng_state, before) << "no bonus, no draw";
        }
    }
}

// The first call passes 5000 and the second meets 10000, each placing a smiley; the third finds
// 10000 below 15000 and does nothing. A smiley may land on another, so the count of 2 also rests
// on the random state that the world starts with.
TEST(UpdateStatus, ASmileyIsPlacedWhileOneIsOnTheField) {
    TestWorld t;
    testing::quiet_frame(t);
    t.state.score = 10000;
    t.state.bonus_threshold = 5000;
    update_status(t.world);
    update_status(t.world);
    EXPECT_EQ(t.state.bonus_threshold, 15000);
    EXPECT_EQ(smileys_on_field(t), 2);
    update_status(t.world);
    EXPECT_EQ(t.state.bonus_threshold, 15000);
    EXPECT_EQ(smileys_on_field(t), 2);
}

// From 65000 the threshold wraps below the score, and each call grants one more bonus until
// the threshold lands above the score again: 118 bonuses, at 65176. A life comes with every
// threshold whose bit 3 is set: 4464 (0x1170) has none, 9464 (0x24F8) has one, and so on.
TEST(UpdateStatus, AfterTheWrapABonusEveryCall) {
    TestWorld t;
    testing::quiet_frame(t);
    t.state.score = 65000;
    t.state.bonus_threshold = 65000;
    t.state.lives = 0;
    std::vector<std::uint16_t> thresholds;
    std::vector<std::uint8_t> lives;
    // A bonus always changes the threshold, so two equal values in a row mean that the last call
    // granted none. The bound of 200 ends the loop even if that never happens, and the size check
    // below then fails.
    for (int call = 0; call < 200; ++call) {
        update_status(t.world);
        if (!thresholds.empty() && thresholds.back() == t.state.bonus_threshold) {
            break;
        }
        thresholds.push_back(t.state.bonus_threshold);
        lives.push_back(t.state.lives);
    }
    ASSERT_EQ(thresholds.size(), 118U);
    EXPECT_EQ(thresholds[0], 4464);
    EXPECT_EQ(thresholds[1], 9464);
    EXPECT_EQ(thresholds[12], 64464);
    EXPECT_EQ(thresholds[13], 3928);
    EXPECT_EQ(thresholds.back(), 65176);
    EXPECT_EQ(lives[0], 0);
    EXPECT_EQ(lives[1], 1);
    EXPECT_EQ(lives[2], 1);
    EXPECT_EQ(t.state.lives, 59);
    EXPECT_GT(smileys_on_field(t), 100) << "a smiley for every bonus (a few on the same cell)";
}

TEST(UpdateStatus, HighScoreShownIsNeverBelowTheScore) {
    TestWorld t;
    testing::quiet_frame(t);
    // Keeps the bonus rule out of this test, as neither score comes near it.
    t.state.bonus_threshold = 65535;
    t.state.score = 300;
    t.state.high_score = 200;
    update_status(t.world);
    EXPECT_EQ(t.state.high_score, 300);
    t.state.score = 100;
    update_status(t.world);
    EXPECT_EQ(t.state.high_score, 300);
    // Columns 23 to 27 hold the high score, right after "High-".
    EXPECT_EQ(row_zero(t).substr(23, 5), "00300");
}

}  // namespace
}  // namespace zemvo
