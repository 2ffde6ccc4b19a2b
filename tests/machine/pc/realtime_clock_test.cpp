// SPDX-License-Identifier: GPL-2.0-or-later
// The clock of delay units held to the wall clock, for the real-time front ends.
#include "machine/pc/realtime_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zemvo {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(RealtimeClock, DeadlinesCountFromOneOrigin) {
    RealtimeClock clock(25000);  // 25 us a unit
    const auto origin = clock.deadline(0);
    EXPECT_EQ(clock.deadline(2000) - origin, microseconds(50000));
    EXPECT_EQ(clock.deadline(3) - origin, std::chrono::nanoseconds(75000));
}

TEST(RealtimeClock, SettleDropsALagOfMoreThan100ms) {
    RealtimeClock clock(25000);
    const auto origin = clock.deadline(0);
    // Ahead of the wall clock: the wait is what remains, nothing moves.
    EXPECT_GT(clock.settle(40000), milliseconds(900));
    EXPECT_EQ(clock.deadline(0), origin);

    std::this_thread::sleep_for(milliseconds(130));
    // 40 units (1 ms) are 129 ms late: the lag is given up, the clock goes on from now.
    EXPECT_EQ(clock.settle(40), RealtimeClock::wall_clock::duration::zero());
    const auto now = RealtimeClock::wall_clock::now();
    EXPECT_GE(clock.deadline(40), origin + milliseconds(130));
    EXPECT_LE(clock.deadline(40), now);
    EXPECT_EQ(clock.deadline(80) - clock.deadline(40), milliseconds(1));
}

TEST(RealtimeClock, ASmallLagIsKept) {
    RealtimeClock clock(1000000);  // 1 ms a unit
    const auto origin = clock.deadline(0);
    std::this_thread::sleep_for(milliseconds(30));
    if (RealtimeClock::wall_clock::now() - clock.deadline(10) > milliseconds(90)) {
        GTEST_SKIP() << "the machine slept too long to tell a small lag from a large one";
    }
    const auto wait = clock.settle(10);  // due 10 ms after the origin: some 20 ms late
    EXPECT_LT(wait, RealtimeClock::wall_clock::duration::zero());
    EXPECT_EQ(clock.deadline(0), origin);
}

}  // namespace
}  // namespace zemvo
