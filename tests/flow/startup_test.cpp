// SPDX-License-Identifier: GPL-2.0-or-later
#include "flow/startup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "flow/flow_world.hpp"
#include "flow/screen_player.hpp"
#include "machine/pc/beep.hpp"
#include "machine/pc/scan_codes.hpp"
#include "scores/record.hpp"

namespace zemvo {
namespace {

using testing::FlowWorld;
using testing::Screen;
using testing::ScreenPlayer;
using testing::Seen;
using testing::tap;
using testing::taps;
using Bytes = std::vector<std::uint8_t>;

TEST(RunGame, StartsWithTheBannerAloneThenTheTitleOfTheRecordWithNoHighScore) {
    FlowWorld t(false);
    Block block = default_record_block();
    block[26] = 0x50;  // slot 0: 50000, far above anything played yet
    block[27] = 0xC3;
    t.store.stored = block;
    // Keys pressed under the banner, before the handler is in: kept, then drained by the title.
    t.front_end.at(100, taps({scan::a, scan::space}));
    t.front_end.at(65536, tap(scan::b));
    std::string first_row;
    bool only_banner = true;
    t.front_end.watch = [&](Machine& machine) {
        if (!first_row.empty()) {
            return;
        }
        first_row = t.text(0, 0, 40);
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 40; ++column) {
                only_banner = only_banner && t.attr_at(row, column) == 0x02 &&
                              (row == 0 || t.char_at(row, column) == ' ');
            }
        }
        EXPECT_EQ(machine.clock(), 65536U);
    };
    ScreenPlayer player(t);  // notes the screens; answers nothing
    t.machine.set_stop_clock(300'000);
    EXPECT_FALSE(t.finishes(run_game));

    EXPECT_EQ(first_row, "Wenlo Presents  Z E M V O               ");
    EXPECT_TRUE(only_banner);
    ASSERT_EQ(player.count(Screen::title), 1) << "the keys under the banner left the title";
    EXPECT_EQ(player.count(Screen::player_count), 0);
    EXPECT_EQ(t.text(0, 0, 40), " 00000  1  Zemvo  High-00000     00000  ");
    EXPECT_EQ(t.text(6, 28, 5), "50000");
    EXPECT_EQ(t.state.high_score, 0);
    EXPECT_EQ(t.state.bonus_threshold, 5000);
    EXPECT_EQ(t.store.reads, 1);
    EXPECT_FALSE(t.machine.cursor_visible());
    EXPECT_EQ(t.machine.timer_divisor(), 5000);
}

// Two games of one player: the first fires all the time and scores, the second never fires.
TEST(MainCycle, TheHighScoreRisesToTheBestScoreAndNeverFalls) {
    FlowWorld t(false);
    ScreenPlayer player(t);
    player.stop_at_title = 3;
    int games = 0;
    player.answer = [&](const Seen& seen) -> Bytes {
        switch (seen.screen) {
        case Screen::title:
            ++games;
            return taps({scan::space, scan::a});  // Space up, then a key to leave
        case Screen::player_count:
            return tap(scan::digit_1);
        case Screen::ready: {
            Bytes keys = tap(scan::a);
            if (games == 1) {
                keys.push_back(scan::space);  // held down from here to the next title
            }
            return keys;
        }
        case Screen::name_entry:
            return taps({scan::a, scan::b, scan::c, scan::d, scan::esc});
        }
        return {};
    };
    EXPECT_FALSE(t.finishes(run_game));
    ASSERT_EQ(player.count(Screen::title), 3);

    std::vector<Seen> titles;
    for (const Seen& seen : player.seen) {
        if (seen.screen == Screen::title) {
            titles.push_back(seen);
        }
    }
    const std::uint16_t best = titles[1].high_score;
    EXPECT_EQ(titles[0].high_score, 0);
    EXPECT_GT(best, 0) << "the first game scored nothing: the test shows nothing";
    EXPECT_GE(best, t.state.hs_scores[0]) << "the high score is below the first game's score";
    EXPECT_EQ(titles[1].status.substr(23, 5), titles[2].status.substr(23, 5));
    EXPECT_EQ(titles[2].high_score, best) << "a game of no points lowered the high score";
    // After a one-player game the second player's field shows his 0.
    EXPECT_EQ(titles[1].status.substr(33, 5), "00000");
    EXPECT_EQ(titles[1].score, 0);
}

// The key words waiting in the queue, oldest first.
std::vector<std::uint16_t> queued(const Machine& machine) {
    std::vector<std::uint16_t> words;
    const KeyQueue& q = machine.key_queue();
    for (auto slot = q.head; slot != q.tail; slot = next_queue_slot(slot)) {
        words.push_back(q.at(slot));
    }
    return words;
}

// Start-up: the banner wait is its only time; keys sent during it are delivered when the
// handler goes in, so a key held through the banner reads as held.
TEST(StartUpClock, OnlyTheBannerWaitCostsTimeAndEarlyKeysArriveAtInstall) {
    testing::ScriptedWorld t;
    t.front_end.at(0, {0x48});
    t.front_end.at(65536, {0x10, 0x90});
    t.machine.set_video_mode(0);
    start_up(t.world);

    EXPECT_EQ(t.front_end.advances, (std::vector<std::uint64_t>{65536}));
    EXPECT_EQ(t.state.held_keys[held_up], 1);
    EXPECT_EQ(queued(t.machine), (std::vector<std::uint16_t>{0x4838, 0x1051}));
    EXPECT_FALSE(t.machine.cursor_visible());
    EXPECT_EQ(t.machine.timer_divisor(), beep_divisor);
    // The first frame's status update grants the first bonus.
    EXPECT_EQ(t.state.lives, 1);
    EXPECT_EQ(t.state.bonus_threshold, 5000);
    EXPECT_EQ(t.state.high_score, 0);
    std::string row0;
    for (int column = 0; column < page_columns; ++column) {
        row0 += static_cast<char>(t.page.cell_char(cell_at(0, column)));
        EXPECT_EQ(t.page.cell_attr(cell_at(0, column)), 0x02);
    }
    EXPECT_EQ(row0, " 00000  1  Zemvo  High-00000     00000  ");
}

}  // namespace
}  // namespace zemvo
