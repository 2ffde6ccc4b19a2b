// SPDX-License-Identifier: GPL-2.0-or-later
// The beep: the tone programmed once, the gate opened for 250 units, port 61h left as found.
#include "machine/pc/beep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "machine/machine_fixture.hpp"

namespace zemvo {
namespace {

using Changes = std::vector<std::pair<std::uint64_t, bool>>;

TEST(Beep, ToneIsDivisor5000) {
    testing::ScriptedMachine t;
    set_beep_tone(t.machine);
    EXPECT_EQ(t.machine.timer_divisor(), 5000);
    EXPECT_NEAR(t.machine.tone_hz(), 238.64, 0.005);
    EXPECT_FALSE(t.machine.speaker_sounding());  // programming the tone sounds nothing
    EXPECT_EQ(t.machine.clock(), 0U);
}

TEST(Beep, TimerTakesTheDivisorLowByteFirst) {
    testing::ScriptedMachine t;
    t.machine.out(0x43, 0xB6);
    t.machine.out(0x42, 0x34);
    t.machine.out(0x42, 0x12);
    EXPECT_EQ(t.machine.timer_divisor(), 0x1234);
    // A new control byte starts a new divisor at its low byte again.
    t.machine.out(0x43, 0xB6);
    t.machine.out(0x42, 0x88);
    EXPECT_EQ(t.machine.timer_divisor() & 0xFF, 0x88);
    t.machine.out(0x42, 0x13);
    EXPECT_EQ(t.machine.timer_divisor(), 5000);
}

TEST(Beep, SoundsFor250UnitsAndCountsOnce) {
    testing::ScriptedMachine t;
    set_beep_tone(t.machine);
    t.machine.delay(1000);
    beep(t.machine);
    EXPECT_EQ(t.machine.clock(), 1250U);
    EXPECT_EQ(t.front_end.advances, (std::vector<std::uint64_t>{1000, 1250}));
    EXPECT_EQ(t.front_end.speaker, (Changes{{1000, true}, {1250, false}}));
    EXPECT_EQ(t.machine.beeps_started(), 1U);
    EXPECT_FALSE(t.machine.speaker_sounding());

    // Two in a row: two separate tones, nothing overlapping.
    beep(t.machine);
    beep(t.machine);
    EXPECT_EQ(t.machine.clock(), 1750U);
    EXPECT_EQ(t.front_end.speaker, (Changes{{1000, true},
                                            {1250, false},
                                            {1250, true},
                                            {1500, false},
                                            {1500, true},
                                            {1750, false}}));
    EXPECT_EQ(t.machine.beeps_started(), 3U);
}

TEST(Beep, LeavesTheOtherBitsOfPort61Alone) {
    for (const std::uint8_t before : {0x00, 0x0C, 0xB0, 0x80, 0x01, 0x02, 0x03, 0xFF}) {
        testing::ScriptedMachine t;
        t.machine.out(0x61, before);
        t.front_end.speaker.clear();
        beep(t.machine);
        EXPECT_EQ(t.machine.in(0x61), before) << int(before);
        if ((before & 3) == 3) {
            EXPECT_TRUE(t.front_end.speaker.empty()) << int(before);  // it was sounding already
        }
    }
}

// A key arriving during the beep acknowledges on port 61h too: the tone neither breaks off
// nor lingers, and the beep touches neither the page nor the queue.
TEST(Beep, KeyDuringTheBeepAndNothingElseChanged) {
    testing::ScriptedMachine t;
    t.install_handler();
    t.machine.video().set_cell(cell_at(5, 5), 0x02B1);
    t.front_end.at(100, {0x10});
    const auto page_before = t.machine.video().bytes();
    beep(t.machine);
    EXPECT_EQ(t.front_end.speaker, (Changes{{0, true}, {250, false}}));
    EXPECT_EQ(t.handled, (std::vector<std::pair<std::uint64_t, std::uint8_t>>{{250, 0x10}}));
    EXPECT_EQ(t.machine.in(0x61), 0x00);
    EXPECT_EQ(t.machine.video().bytes(), page_before);
    EXPECT_TRUE(t.machine.key_queue().empty());
}

}  // namespace
}  // namespace zemvo
