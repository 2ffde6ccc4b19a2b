// SPDX-License-Identifier: GPL-2.0-or-later
#include "flow/turns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "flow/flow_world.hpp"
#include "flow/screen_player.hpp"
#include "machine/pc/scan_codes.hpp"
#include "screen/glyphs.hpp"

namespace zemvo {
namespace {

using testing::FlowWorld;
using testing::Screen;
using testing::ScreenPlayer;
using testing::Seen;
using testing::tap;
using testing::taps;
using Bytes = std::vector<std::uint8_t>;

// The six letters take columns 16 to 21, column 22 is skipped, and the digit goes to 23. Marks put
// there beforehand show what is written over and what is left.
TEST(ShowPlayerLabel, WritesTheWordThenTheDigitByTeletype) {
    for (std::uint8_t player = 0; player < 2; ++player) {
        FlowWorld t;
        t.state.current_player = player;
        t.page.set_cell(cell_at(10, 22), cell_word(0x02, '#'));
        t.page.set_cell(cell_at(10, 23), cell_word(0x4E, 'x'));
        show_player_label(t.world);
        EXPECT_EQ(t.text(10, 16, 6), "Player");
        EXPECT_EQ(t.char_at(10, 22), '#') << "the gap keeps what was there";
        EXPECT_EQ(t.char_at(10, 23), '1' + player);
        EXPECT_EQ(t.attr_at(10, 23), 0x4E) << "teletype keeps the cell's colour";
        EXPECT_EQ(t.machine.cursor_position().row, 10);
        EXPECT_EQ(t.machine.cursor_position().column, 24);
    }
}

// Every key that answers the prompt, after a few that do not.
TEST(NewGame, ThePromptTakesOnlyKeysGivingOneOrTwo) {
    struct Case {
        const char* what;
        std::uint8_t make;
        int players;
    };
    const Case cases[] = {
        {"1", 0x02, 1}, {"F1", scan::f1, 1}, {"keypad End", 0x4F, 1},
        {"2", 0x03, 2}, {"F2", 0x3C, 2},     {"Down", scan::down, 2},
    };
    for (const Case& c : cases) {
        FlowWorld t;
        WorldState& s = t.state;
        // What the last game left behind: the records are reset, the working copies are not.
        s.saved_scores = {7, 8};
        // The records start with values other than 0, 3 and 5000, so one that new_game left alone
        // would show below.
        s.saved_lives = {9, 9};
        s.saved_thresholds = {1, 2};
        s.mould_count = 5;
        s.shot_step = 80;
        s.club_step = 2;
        s.heart_active = 1;
        s.smiley_active = 1;
        s.facing = 2;
        s.auto_fire = 1;
        s.player_pos = 0;
        s.score = 1234;
        s.current_player = 1;
        s.bonus_threshold = 60000;
        s.lives = 4;
        s.high_score = 4321;
        std::string prompt_row;
        std::string status;
        t.front_end.watch = [&](Machine&) {
            // Taken at the first call of the hook, while the prompt waits, and kept from then on;
            // the row is wiped once a key has answered.
            if (prompt_row.empty()) {
                prompt_row = t.text(12, 1, 38);
                status = t.text(0, 1, 5) + "|" + t.text(0, 33, 5);
            }
        };
        t.after(100, taps({scan::a, 0x04, scan::esc, scan::enter, scan::space, scan::q}));
        t.after(200, tap(c.make));
        ASSERT_TRUE(t.finishes(new_game)) << c.what;

        EXPECT_EQ(prompt_row, "    Number of Players - <1> or <2>    ") << c.what;
        // current_player is still 1 here, so the second field shows the working score 1234. The
        // first field comes from the records, and its 00000 in place of 7 shows that they are
        // reset before the status line is drawn.
        EXPECT_EQ(status, "00000|01234") << c.what;
        EXPECT_EQ(t.text(12, 1, 38), std::string(38, ' ')) << c.what << ": the prompt stays";
        EXPECT_EQ(t.char_at(1, 0), FRAME_TOP_LEFT) << c.what;
        EXPECT_EQ(s.saved_scores, (std::array<std::uint16_t, 2>{0, 0})) << c.what;
        EXPECT_EQ(s.saved_thresholds, (std::array<std::uint16_t, 2>{5000, 5000})) << c.what;
        EXPECT_EQ(s.mould_count, 0) << c.what;
        EXPECT_EQ(s.shot_step, 0) << c.what;
        EXPECT_EQ(s.club_step, 0) << c.what;
        EXPECT_EQ(s.heart_active, 0) << c.what;
        EXPECT_EQ(s.smiley_active, 0) << c.what;
        EXPECT_EQ(s.facing, 0) << c.what << ": Q at the prompt turns nothing for good";
        EXPECT_EQ(s.auto_fire, 0) << c.what << ": F1 at the prompt is an answer only";
        EXPECT_EQ(s.player_pos, player_start) << c.what;
        EXPECT_EQ(s.score, 1234) << c.what;
        EXPECT_EQ(s.bonus_threshold, 60000) << c.what;
        EXPECT_EQ(s.lives, 4) << c.what;
        EXPECT_EQ(s.high_score, 4321) << c.what;
        if (c.players == 1) {
            EXPECT_EQ(s.saved_lives, (std::array<std::uint8_t, 2>{3, 0})) << c.what;
            EXPECT_EQ(s.last_player, 0) << c.what;
            EXPECT_EQ(s.current_player, 0) << c.what;
        } else {
            EXPECT_EQ(s.saved_lives, (std::array<std::uint8_t, 2>{3, 3})) << c.what;
            EXPECT_EQ(s.last_player, 1) << c.what;
            EXPECT_EQ(s.current_player, 1) << c.what;
        }
        EXPECT_TRUE(t.machine.key_queue().empty()) << c.what;
    }
}

// A game of `players` from the prompt on, the lives set by the test before the turns begin,
// each life started with A and played without a key until the field closes in.
struct Game {
    // Runs new_game to its end and stops there, so a test can change the saved lives and scores
    // before play starts the turns. The prompt is answered by a timed key, not by the player, who
    // gives keys only to the Ready and name screens.
    explicit Game(int players) : player(t) {
        player.answer = [this](const Seen& seen) -> Bytes {
            if (seen.screen == Screen::ready) {
                return tap(scan::a);
            }
            if (seen.screen == Screen::name_entry) {
                return name_keys;
            }
            return {};
        };
        t.after(100, tap(players == 1 ? scan::digit_1 : scan::digit_2));
        EXPECT_TRUE(t.finishes(new_game));
    }
    bool play() { return t.finishes(play_game); }

    // Must stand before player: members are built in this order, and player's constructor hooks
    // into t. They are destroyed in reverse, so t is still there when player's destructor clears
    // the hook.
    FlowWorld t;
    ScreenPlayer player;
    Bytes name_keys = taps({scan::a, scan::b, scan::c, scan::d, scan::esc});
};

// A turn costs one life, so there are as many labels as lives: {1, 3} gives player 1 his single
// turn and then player 2 three in a row, "1222". A case without lives keeps what new_game dealt, 3
// and 3 or 3 and 0.
TEST(PlayGame, TurnsGoToThePlayersWithLivesInTurn) {
    struct Case {
        const char* what;
        int players;
        std::optional<std::array<std::uint8_t, 2>> lives;
        std::string labels;
    };
    const Case cases[] = {
        {"two players", 2, std::nullopt, "121212"},
        {"one player", 1, std::nullopt, "111"},
        {"player 1 runs out first", 2, std::array<std::uint8_t, 2>{1, 3}, "1222"},
        {"player 1 has none", 2, std::array<std::uint8_t, 2>{0, 2}, "22"},
        {"player 2 has none", 2, std::array<std::uint8_t, 2>{2, 0}, "11"},
    };
    for (const Case& c : cases) {
        Game game(c.players);
        if (c.lives) {
            game.t.state.saved_lives = *c.lives;
        }
        ASSERT_TRUE(game.play()) << c.what;
        const Bytes labels = game.player.labels(Screen::ready);
        EXPECT_EQ(std::string(labels.begin(), labels.end()), c.labels) << c.what;
        for (const Seen& seen : game.player.seen) {
            if (seen.screen == Screen::ready) {
                // The label counts players from 1 and current_player from 0; a label drawn before
                // the change of player would differ.
                EXPECT_EQ(seen.label_digit, '1' + seen.current_player) << c.what;
            }
        }
        // Scores of 0 do not reach the built-in table: no entry screen at game over.
        EXPECT_EQ(game.player.count(Screen::name_entry), 0) << c.what;
        EXPECT_EQ(game.t.state.saved_lives, (std::array<std::uint8_t, 2>{0, 0})) << c.what;
        // This holds after a game for one as well: play_game ends with the second player current,
        // whoever took the last turn.
        EXPECT_EQ(game.t.state.current_player, 1) << c.what;
        EXPECT_TRUE(game.t.store.writes.empty()) << c.what;
    }
}

TEST(PlayGame, EachTurnShowsItsPlayersLivesWithTheOneInPlayTaken) {
    Game game(2);
    ASSERT_TRUE(game.play());
    std::string lives;
    for (const Seen& seen : game.player.seen) {
        if (seen.screen == Screen::ready) {
            lives += static_cast<char>(seen.lives_digit);
        }
    }
    // Both begin with 3. The life in play is taken off before the Ready screen, so each player
    // sees 2, 1 and 0 in his three turns, and the turns alternate.
    EXPECT_EQ(lives, "221100");
}

// Equal is enough: a score of 5000 on a threshold of 5000 moves it to 10000, where it stays for
// the rest of his turns. Player 2 with 0 points keeps 5000, so the working value must be changed
// over at each turn.
TEST(PlayGame, EachPlayerKeepsHisOwnBonusThreshold) {
    Game game(2);
    // Player 1 ends a turn on his threshold: the next turn's status update grants the bonus.
    game.t.state.saved_scores = {5000, 0};
    ASSERT_TRUE(game.play());
    std::vector<std::pair<int, int>> thresholds;
    for (const Seen& seen : game.player.seen) {
        if (seen.screen == Screen::ready) {
            thresholds.emplace_back(seen.current_player, seen.bonus_threshold);
        }
    }
    const std::vector<std::pair<int, int>> expected = {{0, 10000}, {1, 5000},  {0, 10000},
                                                       {1, 5000},  {0, 10000}, {1, 5000}};
    EXPECT_EQ(thresholds, expected);
    EXPECT_EQ(game.t.state.saved_thresholds, (std::array<std::uint16_t, 2>{10000, 5000}));
}

TEST(PlayGame, GameOverEntersPlayerOneThenPlayerTwo) {
    Game game(2);
    // With no lives left nobody gets a turn and play_game goes straight to game over; the check
    // inside the answer fails if a Ready screen shows.
    game.t.state.saved_lives = {0, 0};
    game.t.state.saved_scores = {500, 500};
    int entries = 0;
    game.player.answer = [&](const Seen& seen) -> Bytes {
        EXPECT_EQ(seen.screen, Screen::name_entry);
        const std::uint8_t letter = entries++ == 0 ? scan::a : scan::b;
        return taps({letter, letter, letter, letter, scan::esc});
    };
    ASSERT_TRUE(game.play());
    const Bytes labels = game.player.labels(Screen::name_entry);
    EXPECT_EQ(std::string(labels.begin(), labels.end()), "12");
    const WorldState& s = game.t.state;
    EXPECT_EQ(s.hs_scores[0], 500);
    // Player 1's AAAA went in at the top first, then player 2's equal 500 pushed it down to slot
    // 1.
    EXPECT_EQ(s.hs_names[0], (std::array<std::uint8_t, 4>{'B', 'B', 'B', 'B'}))
        << "the later of equal scores stands higher";
    EXPECT_EQ(s.hs_scores[1], 500);
    EXPECT_EQ(s.hs_names[1], (std::array<std::uint8_t, 4>{'A', 'A', 'A', 'A'}));
    // The old best of 100 has moved down two slots, one for each entry.
    EXPECT_EQ(s.hs_scores[2], 100);
    // The table is stored once for each entry, not once for the whole game over.
    EXPECT_EQ(game.t.store.writes.size(), 2U);
    EXPECT_EQ(s.current_player, 1);
    EXPECT_EQ(s.score, 500);
}

}  // namespace
}  // namespace zemvo
