// SPDX-License-Identifier: GPL-2.0-or-later
// What each replay control asks for, where the game stands: the one state the native viewer
// and the browser both play from. Above all, the end of a recording is a pause at its last
// clock from which every control still works, backward too.
#include "replay/replay_control_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zemvo {
namespace {

constexpr std::uint64_t end_clock = 1000000;
constexpr std::uint64_t ten_seconds = 400000;  // at 25 us a unit

constexpr std::uint8_t space = 0x39;
constexpr std::uint8_t period = 0x34;
constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t left = 0x4B;
constexpr std::uint8_t right = 0x4D;
constexpr std::uint8_t home = 0x47;
constexpr std::uint8_t end_key = 0x4F;
constexpr std::uint8_t d = 0x20;
constexpr std::uint8_t n = 0x31;

struct Case {
    const char* what;
    std::uint64_t at;                 // where the game stands when the key comes
    std::optional<std::uint8_t> key;  // none: a click on the timeline at `fraction`
    double fraction = 0;
    // What is asked for then.
    bool paused = false;
    std::optional<std::uint64_t> seek = std::nullopt;
    ReplayControlState::Jump jump = ReplayControlState::Jump::none;
    bool step = false;
    int speed = replay_normal_speed;
};

TEST(ReplayControlState, EachControlFromMidwayAndFromTheEnd) {
    using Jump = ReplayControlState::Jump;
    const std::vector<Case> cases = {
        {"Space pauses", 400000, space, 0, true},
        {". pauses and steps", 400000, period, 0, true, std::nullopt, Jump::none, true},
        {"Left: 10 s back", 500000, left, 0, false, 500000 - ten_seconds},
        {"Left near the start: to the start", 100000, left, 0, false, 0},
        {"Right past the end: to the end", 800000, right, 0, false, end_clock},
        {"D: on to the next death", 400000, d, 0, false, std::nullopt, Jump::death},
        {"N: on to the next name entry", 400000, n, 0, false, std::nullopt, Jump::name_entry},
        {"a click: there", 400000, std::nullopt, 0.25, false, 250000},
        // At the end the replay rests, paused; nothing lies ahead, all behind is in reach.
        {"the end: Space keeps the pause", end_clock, space, 0, true},
        {"the end: . finds no step", end_clock, period, 0, true},
        {"the end: D finds no death ahead", end_clock, d, 0, true},
        {"the end: N finds no name entry ahead", end_clock, n, 0, true},
        {"the end: Right stays", end_clock, right, 0, true},
        {"the end: End stays", end_clock, end_key, 0, true},
        {"the end: Left goes 10 s back", end_clock, left, 0, true, end_clock - ten_seconds},
        {"the end: Home goes to the start", end_clock, home, 0, true, 0},
        {"the end: a click goes there", end_clock, std::nullopt, 0.5, true, end_clock / 2},
        {"the end: Up is faster", end_clock, up, 0, true, std::nullopt, Jump::none, false,
         replay_normal_speed + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplayControlState state(25000, end_clock);
        state.arrived(c.at, 0);
        if (c.key) {
            EXPECT_TRUE(state.control_key(*c.key, true));
            EXPECT_TRUE(state.control_key(*c.key, false));
        } else {
            state.seek_to_fraction(c.fraction);
        }
        EXPECT_EQ(state.view().paused, c.paused);
        EXPECT_EQ(state.seek_target(), c.seek);
        EXPECT_EQ(state.jump(), c.jump);
        EXPECT_EQ(state.step_pending(), c.step);
        EXPECT_EQ(state.view().speed, c.speed);
        EXPECT_EQ(state.view().seeking, c.seek.has_value() || c.jump != Jump::none);
        EXPECT_TRUE(state.view().replaying);
    }
}

TEST(ReplayControlState, PlayingOnToTheEndRestsThereAndGoesOnFromWhereItWasSent) {
    ReplayControlState state(25000, end_clock);
    EXPECT_FALSE(state.control_key(0x1E, true)) << "A is no control: it is the game's";
    state.arrived(end_clock - 1, 0);
    EXPECT_FALSE(state.view().paused);
    state.arrived(end_clock + 3, 0);  // the first advance at or past the last key
    EXPECT_TRUE(state.view().paused);
    EXPECT_TRUE(state.holding());
    EXPECT_EQ(timeline_words(state.view()), "paused 1x 0:25 / 0:25 score 0");

    // Back from the end, the pause holds until Space; then it plays.
    ASSERT_TRUE(state.control_key(home, true));
    state.arrived(0, 0);
    state.seek_done();
    EXPECT_TRUE(state.holding());
    ASSERT_TRUE(state.control_key(space, true));
    EXPECT_FALSE(state.view().paused);
    EXPECT_TRUE(state.sound_on());

    // A jump that finds nothing before the end rests there too.
    ASSERT_TRUE(state.control_key(d, true));
    EXPECT_FALSE(state.sound_on()) << "no sound while seeking";
    state.arrived(end_clock, 0);
    state.jump_done();
    EXPECT_TRUE(state.view().paused);
    EXPECT_FALSE(state.view().seeking);
}

}  // namespace
}  // namespace zemvo
