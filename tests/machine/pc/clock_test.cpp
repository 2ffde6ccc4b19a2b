// SPDX-License-Identifier: GPL-2.0-or-later
// The clock of delay units: when scheduled keys arrive, and where a run stops.
#include <gtest/gtest.h>

#include <vector>

#include "machine/machine_fixture.hpp"

namespace zemvo {
namespace {

using Handled = std::vector<std::pair<std::uint64_t, std::uint8_t>>;

TEST(Clock, KeysArriveAfterEachAdvanceThatReachesThem) {
    testing::ScriptedMachine t;
    t.install_handler();
    t.front_end.at(10, {0x10});        // Q
    t.front_end.at(25, {0x11, 0x12});  // W, E
    t.front_end.at(30, {0x13});        // R

    t.machine.delay(5);
    EXPECT_TRUE(t.handled.empty());
    t.machine.delay(5);  // exactly at 10
    EXPECT_EQ(t.handled, (Handled{{10, 0x10}}));
    // One delay is one advance, however long. The fixture reads its script only once the clock has
    // moved, so the bytes set for 25 are handled at clock 30, not at 25.
    t.machine.delay(20);  // 30: everything due by now, in order
    EXPECT_EQ(t.handled, (Handled{{10, 0x10}, {30, 0x11}, {30, 0x12}, {30, 0x13}}));
    EXPECT_EQ(t.front_end.advances, (std::vector<std::uint64_t>{5, 10, 30}));
}

TEST(Clock, BytesBeforeTheHandlerAreDeliveredAtInstallInOrder) {
    testing::ScriptedMachine t;
    t.machine.deliver_scan_byte(0x48);
    t.machine.deliver_scan_byte(0x10);
    t.machine.deliver_scan_byte(0x90);
    EXPECT_TRUE(t.handled.empty());
    EXPECT_EQ(t.machine.end_of_interrupts(), 0U);
    t.install_handler();
    // The machine holds bytes that come before there is a handler, and installing one hands them
    // over on the spot. No delay has run, so each is noted at clock 0.
    EXPECT_EQ(t.handled, (Handled{{0, 0x48}, {0, 0x10}, {0, 0x90}}));
    EXPECT_EQ(t.machine.end_of_interrupts(), 3U);
}

TEST(Clock, RunStopsRightAfterTheFirstAdvanceReachingTheStopClock) {
    struct Case {
        std::uint64_t stop;
        std::uint64_t stopped_at;
    };
    for (const Case c :
         {Case{100, 120}, Case{120, 120}, Case{61, 120}, Case{60, 60}, Case{1, 60}}) {
        testing::ScriptedMachine t;
        t.install_handler();
        t.front_end.at(110, {0x39});
        // Replaces the 2^24 that the fixture's constructor sets.
        t.machine.set_stop_clock(c.stop);
        std::uint64_t advances = 0;
        try {
            for (; advances < 10; ++advances) {
                t.machine.delay(60);
            }
        } catch (const RunStopped&) {
        }
        EXPECT_EQ(t.machine.clock(), c.stopped_at) << c.stop;
        // The delay that throws skips ++advances, so the count is one behind. With stop 100 the
        // first delay returns at 60 and the second throws at 120: 1 + 1 == 120 / 60.
        EXPECT_EQ(advances + 1, c.stopped_at / 60) << c.stop;
        // The stopping advance's deliveries were made before the run stopped.
        EXPECT_EQ(t.handled.size(), c.stopped_at >= 110 ? 1U : 0U) << c.stop;
    }
}

TEST(Clock, StopRequestEndsTheRunAtTheNextAdvance) {
    testing::ScriptedMachine t;
    t.machine.delay(7);
    t.machine.request_stop();
    // The request alone throws nothing. The next delay still moves the clock in full, from 7 to 8,
    // before it ends the run.
    EXPECT_THROW(t.machine.delay(1), RunStopped);
    EXPECT_EQ(t.machine.clock(), 8U);
}

}  // namespace
}  // namespace zemvo
