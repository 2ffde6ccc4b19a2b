// SPDX-License-Identifier: GPL-2.0-or-later
// The command keys, the pause, and what looking at the queue costs in random draws and time.
#include "keyboard/command_keys.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "keyboard/handler.hpp"

namespace zemvo {
namespace {

constexpr std::uint8_t F10 = 0x44, F1 = 0x3B, Q = 0x10, W = 0x11;

// The random state after `draws` calls from the initial one.
std::uint16_t rng_after(int draws) {
    std::uint16_t state = 0x0E5B;
    for (int i = 0; i < draws; ++i) {
        state = static_cast<std::uint16_t>(state * 153U + 41U);
    }
    return state;
}

struct CommandKeys : ::testing::Test {
    testing::ScriptedWorld t;
    CommandKeys() { install_key_interrupt_handler(t.world); }

    // Keys pressed and released before the poll.
    void tap(std::initializer_list<std::uint8_t> makes) {
        for (const auto make : makes) {
            t.machine.deliver_scan_byte(make);
            t.machine.deliver_scan_byte(static_cast<std::uint8_t>(make | 0x80));
        }
    }
};

TEST_F(CommandKeys, QQWTurnsUpLeftDownLeft) {
    tap({Q, Q, W});
    poll_keys(t.world);
    EXPECT_EQ(t.state.facing, 3);
    EXPECT_TRUE(t.machine.key_queue().empty());
}

TEST_F(CommandKeys, TurnsGoRoundBothWays) {
    for (const std::uint8_t expected : {3, 2, 1, 0}) {
        turn_left(t.world);
        EXPECT_EQ(t.state.facing, expected);
    }
    for (const std::uint8_t expected : {1, 2, 3, 0}) {
        turn_right(t.world);
        EXPECT_EQ(t.state.facing, expected);
    }
}

TEST_F(CommandKeys, F1TogglesAutoFireButTheDigitOneDoesNot) {
    tap({F1});
    poll_keys(t.world);
    EXPECT_EQ(t.state.auto_fire, 1);
    tap({0x02, F1, F1});  // "1" carries the same character as F1
    poll_keys(t.world);
    EXPECT_EQ(t.state.auto_fire, 1);
    tap({F1});
    poll_keys(t.world);
    EXPECT_EQ(t.state.auto_fire, 0);
}

TEST_F(CommandKeys, OtherKeyWordsAreTakenAndIgnored) {
    t.machine.deliver_scan_byte(0x39);  // Space held
    t.machine.deliver_scan_byte(0x48);  // Up held
    tap({0x12, 0x1E, 0x01});            // E, A, Esc
    poll_keys(t.world);
    EXPECT_TRUE(t.machine.key_queue().empty());
    EXPECT_EQ(t.state.facing, 0);
    EXPECT_EQ(t.state.auto_fire, 0);
    EXPECT_EQ(t.state.held_keys[held_space], 1);  // firing and moving go by the flags alone
    EXPECT_EQ(t.state.held_keys[held_up], 1);
}

// Each look at the queue draws once: k keys give k + 1 draws. Polling never costs time.
TEST_F(CommandKeys, PollDrawsOncePerLookAndTakesNoTime) {
    poll_keys(t.world);
    EXPECT_EQ(t.state.rng_state, rng_after(1));
    tap({0x12, Q, 0x13, 0x14});
    poll_keys(t.world);
    EXPECT_EQ(t.state.rng_state, rng_after(1 + 5));
    EXPECT_EQ(t.machine.clock(), 0U);
    EXPECT_TRUE(t.front_end.advances.empty());
}

TEST_F(CommandKeys, PauseEndedByAKeyAlreadyQueued) {
    struct Case {
        const char* keys;
        std::initializer_list<std::uint8_t> makes;
        std::uint8_t facing;
        std::uint8_t auto_fire;
    };
    const Case cases[] = {
        {"F10 F10: pause and resume", {F10, F10}, 0, 0},
        {"F10 Q: resume and turn", {F10, Q}, 3, 0},
        {"F10 F1: resume and toggle", {F10, F1}, 0, 1},
        {"F10 F10 W: the second F10 only resumes", {F10, F10, W}, 1, 0},
        {"F10 W F10 Q: two pauses", {F10, W, F10, Q}, 0, 0},
    };
    for (const Case& c : cases) {
        testing::ScriptedWorld w;
        install_key_interrupt_handler(w.world);
        for (const auto make : c.makes) {
            w.machine.deliver_scan_byte(make);
        }
        poll_keys(w.world);
        EXPECT_EQ(w.state.facing, c.facing) << c.keys;
        EXPECT_EQ(w.state.auto_fire, c.auto_fire) << c.keys;
        EXPECT_EQ(w.machine.clock(), 0U) << c.keys;  // the pause found its key at once
        EXPECT_TRUE(w.machine.key_queue().empty()) << c.keys;
    }
}

// While paused the clock runs by 16 units a look and the handler keeps going; keys that
// give no key word (Enter, Ctrl, Shift) do not end the pause.
TEST_F(CommandKeys, PauseWaitsForAKeyWord) {
    tap({F10});
    t.front_end.at(20, {0x1C, 0x9C, 0x1D, 0x9D, 0x2A, 0xAA, 0x36, 0xB6});
    t.front_end.at(40, {0x50});  // Down held during the pause: its flag is set at once
    t.front_end.at(60, {W, 0x91});
    // The Down make gave a key word too, "2": it ends the pause at clock 48 and is no command;
    // the poll then finds the queue empty and returns before W arrives.
    poll_keys(t.world);
    EXPECT_EQ(t.machine.clock(), 48U);
    EXPECT_EQ(t.state.held_keys[held_down], 1);
    EXPECT_EQ(t.state.facing, 0);
    // 1 look before the pause, 3 empty looks and 1 finding the key inside it, 1 after.
    EXPECT_EQ(t.state.rng_state, rng_after(6));
}

TEST_F(CommandKeys, PauseEndsWithALaterKeyThatThenCounts) {
    tap({F10});
    t.front_end.at(100, {Q, 0x90});
    poll_keys(t.world);
    EXPECT_EQ(t.state.facing, 3);
    EXPECT_EQ(t.machine.clock(), 112U);  // seven empty looks of 16 units
    EXPECT_TRUE(t.front_end.finished());
}

TEST(WaitKey, KIdleLooksDrawKPlusOneTimesAndCost16UnitsEach) {
    for (const int k : {0, 1, 5, 40}) {
        testing::ScriptedWorld w;
        install_key_interrupt_handler(w.world);
        if (k == 0) {
            w.machine.deliver_scan_byte(0x39);
        } else {
            w.front_end.at(static_cast<std::uint64_t>(16 * k), {0x39});
        }
        EXPECT_EQ(wait_key(w.world), 0x3920) << k;
        EXPECT_EQ(w.state.rng_state, rng_after(k + 1)) << k;
        EXPECT_EQ(w.machine.clock(), static_cast<std::uint64_t>(16 * k)) << k;
        EXPECT_EQ(w.front_end.advances.size(), static_cast<std::size_t>(k)) << k;
    }
}

TEST(WaitKey, TakesTheOldestKey) {
    testing::ScriptedWorld w;
    install_key_interrupt_handler(w.world);
    for (const std::uint8_t make : {0x1E, 0x30, 0x2E}) {
        w.machine.deliver_scan_byte(make);
    }
    EXPECT_EQ(wait_key(w.world), 0x1E41);
    EXPECT_EQ(wait_key(w.world), 0x3042);
    EXPECT_EQ(w.machine.key_queue().tail, next_queue_slot(w.machine.key_queue().head));
}

// The read-key service waits too, 16 units a look, but draws nothing.
TEST(ReadKey, WaitsSixteenUnitsALookWithoutDrawing) {
    testing::ScriptedWorld w;
    install_key_interrupt_handler(w.world);
    w.front_end.at(40, {0x10});
    EXPECT_EQ(w.machine.read_key(), 0x1051);
    EXPECT_EQ(w.machine.clock(), 48U);
    EXPECT_EQ(w.state.rng_state, 0x0E5B);
}

}  // namespace
}  // namespace zemvo
