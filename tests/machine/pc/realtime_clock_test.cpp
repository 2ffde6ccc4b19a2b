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

// The one pacing of the window, the terminal and the browser: how far a step may run ahead of
// the wall clock, and which steps are looks at the keys (at most a millisecond of game time).
TEST(RealtimeClock, PacingRunsAheadFurtherOnlyAfterALookAtTheKeys) {
    struct Case {
        std::uint64_t unit_ns;
        std::uint64_t step_units;
        bool look;
    };
    for (const Case& c : {Case{25000, 16, true}, Case{25000, 40, true}, Case{25000, 41, false},
                          Case{12500, 80, true}, Case{12500, 81, false}, Case{2000000, 1, true},
                          Case{2000000, 2, false}}) {
        EXPECT_EQ(RealtimeClock(c.unit_ns).is_look(c.step_units), c.look)
            << c.step_units << " units of " << c.unit_ns << " ns";
    }
    EXPECT_TRUE(RealtimeClock::may_run_on(milliseconds(4), false));
    EXPECT_FALSE(RealtimeClock::may_run_on(milliseconds(5), false));
    EXPECT_TRUE(RealtimeClock::may_run_on(milliseconds(12), true));
    EXPECT_FALSE(RealtimeClock::may_run_on(milliseconds(13), true));
}

}  // namespace
}  // namespace zemvo
