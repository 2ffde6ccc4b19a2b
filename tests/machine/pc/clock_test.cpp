// SPDX-License-Identifier: GPL-2.0-or-later
// The clock of delay units: when scheduled keys arrive, and where a run stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "flow/startup.hpp"
#include "keyboard/handler.hpp"
#include "machine/pc/beep.hpp"

namespace zemvo {
namespace {

std::vector<std::uint16_t> queued(const Machine& machine) {
    std::vector<std::uint16_t> words;
    const KeyQueue& q = machine.key_queue();
    for (auto slot = q.head; slot != q.tail; slot = next_queue_slot(slot)) {
        words.push_back(q.at(slot));
    }
    return words;
}

TEST(Clock, KeysArriveAfterEachAdvanceThatReachesThem) {
    testing::ScriptedWorld t;
    install_key_interrupt_handler(t.world);
    t.front_end.at(10, {0x10});        // Q
    t.front_end.at(25, {0x11, 0x12});  // W, E
    t.front_end.at(30, {0x13});        // R

    t.machine.delay(5);
    EXPECT_TRUE(queued(t.machine).empty());
    t.machine.delay(5);  // exactly at 10
    EXPECT_EQ(queued(t.machine), (std::vector<std::uint16_t>{0x1051}));
    t.machine.delay(20);  // 30: everything due by now, in order
    EXPECT_EQ(queued(t.machine), (std::vector<std::uint16_t>{0x1051, 0x1157, 0x1245, 0x1352}));
    EXPECT_EQ(t.front_end.advances, (std::vector<std::uint64_t>{5, 10, 30}));
}

TEST(Clock, BytesBeforeTheHandlerAreDeliveredAtInstallInOrder) {
    testing::ScriptedWorld t;
    t.machine.deliver_scan_byte(0x48);
    t.machine.deliver_scan_byte(0x10);
    t.machine.deliver_scan_byte(0x90);
    EXPECT_EQ(t.state.held_keys[held_up], 0);
    EXPECT_EQ(t.machine.end_of_interrupts(), 0U);
    install_key_interrupt_handler(t.world);
    EXPECT_EQ(t.state.held_keys[held_up], 1);
    EXPECT_EQ(queued(t.machine), (std::vector<std::uint16_t>{0x4838, 0x1051}));
    EXPECT_EQ(t.machine.end_of_interrupts(), 3U);
}

TEST(Clock, RunStopsRightAfterTheFirstAdvanceReachingTheStopClock) {
    struct Case {
        std::uint64_t stop;
        std::uint64_t stopped_at;
    };
    for (const Case c :
         {Case{100, 120}, Case{120, 120}, Case{61, 120}, Case{60, 60}, Case{1, 60}}) {
        testing::ScriptedWorld t;
        install_key_interrupt_handler(t.world);
        t.front_end.at(110, {0x39});
        t.machine.set_stop_clock(c.stop);
        std::uint64_t advances = 0;
        try {
            for (; advances < 10; ++advances) {
                t.machine.delay(60);
            }
        } catch (const RunStopped&) {
        }
        EXPECT_EQ(t.machine.clock(), c.stopped_at) << c.stop;
        EXPECT_EQ(advances + 1, c.stopped_at / 60) << c.stop;
        // The stopping advance's deliveries were made before the run stopped.
        EXPECT_EQ(t.state.held_keys[held_space], c.stopped_at >= 110 ? 1 : 0) << c.stop;
    }
}

TEST(Clock, StopRequestEndsTheRunAtTheNextAdvance) {
    testing::ScriptedWorld t;
    t.machine.delay(7);
    t.machine.request_stop();
    EXPECT_THROW(t.machine.delay(1), RunStopped);
    EXPECT_EQ(t.machine.clock(), 8U);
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
