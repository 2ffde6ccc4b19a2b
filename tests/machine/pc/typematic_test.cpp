// SPDX-License-Identifier: GPL-2.0-or-later
// Key repeat as the PC keyboard makes it, whatever the desktop's settings.
#include "machine/pc/typematic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zemvo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Time is handed to the keyboard as an argument, so these tests step through seconds of key repeat
// from t0 without sleeping.
struct TypematicRepeat : ::testing::Test {
    Typematic keys;
    Typematic::wall_clock::time_point t0 = Typematic::wall_clock::now();
    Bytes out;

    Bytes poll_at(Typematic::wall_clock::duration after) {
        // The keyboard appends to the buffer, so it is emptied first and the result holds this
        // poll's bytes alone.
        out.clear();
        keys.poll(t0 + after, out);
        return out;
    }
};

TEST_F(TypematicRepeat, FirstRepeatAfterHalfASecondThenElevenASecond) {
    keys.press(0x48, t0, out);
    EXPECT_EQ(out, Bytes{0x48});
    EXPECT_EQ(poll_at(milliseconds(499)), Bytes{});
    EXPECT_EQ(poll_at(milliseconds(500)), Bytes{0x48});
    EXPECT_EQ(poll_at(milliseconds(500) + microseconds(91700)), Bytes{});
    EXPECT_EQ(poll_at(milliseconds(500) + microseconds(91800)), Bytes{0x48});
    ASSERT_TRUE(keys.next_repeat());
    // The next repeat counts from when the last one was due, not from the poll that fetched it;
    // otherwise each late poll would slow the rate a little.
    const auto period = *keys.next_repeat() - (t0 + milliseconds(500) + Typematic::repeat_period);
    EXPECT_EQ(period, Typematic::repeat_period);
    const std::chrono::duration<double, std::milli> period_ms = Typematic::repeat_period;
    EXPECT_NEAR(period_ms.count(), 91.7, 0.1);
}

TEST_F(TypematicRepeat, OnlyTheLastKeyPressedRepeats) {
    keys.press(0x48, t0, out);
    keys.press(0x39, t0 + milliseconds(300), out);
    EXPECT_EQ(out, (Bytes{0x48, 0x39}));
    EXPECT_EQ(poll_at(milliseconds(600)), Bytes{});  // Up's repeat time passed: not his turn
    // Space went down at 300 ms, so its own half second ends at 800.
    EXPECT_EQ(poll_at(milliseconds(800)), Bytes{0x39});
    // The desktop's own repeats of a held key give nothing.
    out.clear();
    // Taken as a new press, this would send 0x48 again and take the repeat away from Space.
    keys.press(0x48, t0 + milliseconds(850), out);
    EXPECT_EQ(out, Bytes{});
    // Releasing the repeating key stops the repeat; the other key stays held, silent.
    keys.release(0x39, out);
    EXPECT_EQ(out, Bytes{0xB9});
    EXPECT_EQ(poll_at(milliseconds(5000)), Bytes{});
    EXPECT_TRUE(keys.held(0x48));
}

TEST_F(TypematicRepeat, ReleaseAllLiftsEveryHeldKeyOnce) {
    keys.press(0x48, t0, out);
    keys.press(0x4B, t0, out);
    keys.press(0x39, t0, out);
    out.clear();
    keys.release_all(out);
    // Sorted because the order in which the keys are lifted is left open.
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (Bytes{0xB9, 0xC8, 0xCB}));
    out.clear();
    keys.release_all(out);
    keys.release(0x48, out);  // not held any more
    EXPECT_EQ(out, Bytes{});
    EXPECT_EQ(poll_at(milliseconds(2000)), Bytes{});
    EXPECT_FALSE(keys.next_repeat());
}

TEST_F(TypematicRepeat, AStallGivesAFewRepeatsNotAFlood) {
    keys.press(0x10, t0, out);
    const Bytes late = poll_at(std::chrono::seconds(10));
    EXPECT_GE(late.size(), 1U);
    // Some 9.5 s of repeats at 91.7 ms would be over 100 bytes; at most four may come out.
    EXPECT_LE(late.size(), 4U);
    ASSERT_TRUE(keys.next_repeat());
    // The backlog is dropped, not put off: a next repeat still in the past would let the following
    // polls pay it out.
    EXPECT_GT(*keys.next_repeat(), t0 + std::chrono::seconds(10));
}

}  // namespace
}  // namespace zemvo
