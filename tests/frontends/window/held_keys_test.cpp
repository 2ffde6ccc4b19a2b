// SPDX-License-Identifier: GPL-2.0-or-later
// Keys held from several sources at once, with our own key repeat.
#include "frontends/window/held_keys.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zemvo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const HeldKeys::wall_clock::time_point t0{};
const std::uint64_t up_arrow = HeldKeys::source_id(HeldKeys::Kind::keyboard, 0, 82);
const std::uint64_t keypad_8 = HeldKeys::source_id(HeldKeys::Kind::keyboard, 0, 96);
const std::uint64_t space_bar = HeldKeys::source_id(HeldKeys::Kind::keyboard, 0, 44);
const std::uint64_t pad1_up = HeldKeys::source_id(HeldKeys::Kind::pad_button, 1, 11);
const std::uint64_t pad1_stick = HeldKeys::source_id(HeldKeys::Kind::pad_stick, 1, 2);
const std::uint64_t pad2_a = HeldKeys::source_id(HeldKeys::Kind::pad_button, 2, 0);

TEST(HeldKeys, AKeyGoesDownRepeatsAtThePcsPaceAndComesUp) {
    HeldKeys keys;
    Bytes out;
    keys.press(up_arrow, 0x48, t0, out);
    EXPECT_EQ(out, Bytes{0x48});
    out.clear();
    keys.poll(t0 + 499ms, out);
    EXPECT_TRUE(out.empty());
    keys.poll(t0 + 500ms, out);
    EXPECT_EQ(out, Bytes{0x48});
    out.clear();
    // Then about 10.9 a second: 10 more in the next 0.92 s.
    for (auto t = t0 + 500ms; t <= t0 + 1420ms; t += 10ms) {
        keys.poll(t, out);
    }
    EXPECT_EQ(out, Bytes(10, 0x48));
    out.clear();
    keys.release(up_arrow, out);
    EXPECT_EQ(out, Bytes{0xC8});
    out.clear();
    keys.poll(t0 + 5s, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(keys.next_repeat());
}

TEST(HeldKeys, AKeyHeldFromTwoSourcesComesUpWithTheLast) {
    HeldKeys keys;
    Bytes out;
    keys.press(up_arrow, 0x48, t0, out);
    keys.press(pad1_up, 0x48, t0 + 10ms, out);
    keys.press(pad1_stick, 0x48, t0 + 20ms, out);
    EXPECT_EQ(out, Bytes{0x48});
    keys.release(up_arrow, out);
    keys.release(pad1_stick, out);
    EXPECT_EQ(out, Bytes{0x48});
    EXPECT_TRUE(keys.held(0x48));
    keys.release(pad1_up, out);
    EXPECT_EQ(out, (Bytes{0x48, 0xC8}));
    EXPECT_FALSE(keys.held(0x48));
}

TEST(HeldKeys, RepeatedDownsAndStrayUpsGiveNothing) {
    HeldKeys keys;
    Bytes out;
    keys.release(space_bar, out);  // up without down (went down before the window had focus)
    keys.press(space_bar, 0x39, t0, out);
    keys.press(space_bar, 0x39, t0 + 30ms, out);  // the desktop's own repeat
    keys.press(keypad_8, 0, t0, out);             // a key the PC lacks
    keys.release(keypad_8, out);
    keys.release(space_bar, out);
    keys.release(space_bar, out);
    EXPECT_EQ(out, (Bytes{0x39, 0xB9}));
}

TEST(HeldKeys, LosingTheFocusOrAControllerLetsItsKeysUp) {
    HeldKeys keys;
    Bytes out;
    keys.press(space_bar, 0x39, t0, out);
    keys.press(pad1_up, 0x48, t0, out);
    keys.press(pad1_stick, 0x4D, t0, out);
    keys.press(pad2_a, 0x39, t0, out);
    out.clear();
    // Controller 1 unplugged: its arrows come up; Space stays, held by the keyboard and pad 2.
    keys.release_if(
        [](std::uint64_t source) {
            return HeldKeys::kind_of(source) != HeldKeys::Kind::keyboard &&
                   HeldKeys::device_of(source) == 1;
        },
        out);
    EXPECT_EQ(out, (Bytes{0xC8, 0xCD}));
    out.clear();
    keys.release_all(out);
    EXPECT_EQ(out, Bytes{0xB9});
    out.clear();
    keys.release(space_bar, out);
    keys.release(pad2_a, out);
    EXPECT_TRUE(out.empty());
    keys.press(space_bar, 0x39, t0 + 1s, out);  // and it can go down again
    EXPECT_EQ(out, Bytes{0x39});
}

// Hold-free movement: each step a press or a release of a source, and the scan codes it
// gives -- the very make and break codes held keys would.
TEST(HeldKeys, HoldFreePressesLatchAsHeldKeysWould) {
    const std::uint64_t right_arrow = HeldKeys::source_id(HeldKeys::Kind::keyboard, 0, 79);
    const std::uint64_t left_arrow = HeldKeys::source_id(HeldKeys::Kind::keyboard, 0, 80);
    const std::uint64_t down_arrow = HeldKeys::source_id(HeldKeys::Kind::keyboard, 0, 81);
    struct Step {
        bool down;
        std::uint64_t source;
        std::uint8_t make;
        Bytes gives;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a press moves, its release holds on, a second press stops",
         {{true, right_arrow, 0x4D, {0x4D}},
          {false, right_arrow, 0x4D, {}},
          {true, right_arrow, 0x4D, {0xCD}},
          {false, right_arrow, 0x4D, {}}}},
        {"the opposite stops",
         {{true, right_arrow, 0x4D, {0x4D}},
          {false, right_arrow, 0x4D, {}},
          {true, left_arrow, 0x4B, {0xCD}},
          {false, left_arrow, 0x4B, {}}}},
        {"another direction changes course",
         {{true, right_arrow, 0x4D, {0x4D}},
          {false, right_arrow, 0x4D, {}},
          {true, up_arrow, 0x48, {0xCD, 0x48}},
          {false, up_arrow, 0x48, {}}}},
        {"two at once go diagonally",
         {{true, right_arrow, 0x4D, {0x4D}},
          {true, up_arrow, 0x48, {0x48}},
          {false, right_arrow, 0x4D, {}},
          {false, up_arrow, 0x48, {}},
          {true, down_arrow, 0x50, {0xC8, 0xCD}}}},  // the opposite of one way: a stop
        {"the stick and the arrow share a latch",
         {{true, pad1_stick, 0x48, {0x48}},
          {false, pad1_stick, 0x48, {}},
          {true, up_arrow, 0x48, {0xC8}}}},
        {"keys not directions are held as ever",
         {{true, space_bar, 0x39, {0x39}}, {false, space_bar, 0x39, {0xB9}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldKeys keys;
        for (const Step& step : c.steps) {
            Bytes out;
            if (step.down) {
                keys.press(step.source, step.make, t0, out, true);
            } else {
                keys.release(step.source, out);
            }
            EXPECT_EQ(out, step.gives);
        }
    }
}

// A latch repeats as a held key does, and lets go when told (a prompt, the pause).
TEST(HeldKeys, ALatchRepeatsAndLetsGo) {
    const std::uint64_t right_arrow = HeldKeys::source_id(HeldKeys::Kind::keyboard, 0, 79);
    HeldKeys keys;
    Bytes out;
    keys.press(right_arrow, 0x4D, t0, out, true);
    keys.release(right_arrow, out);
    keys.poll(t0 + 500ms, out);
    EXPECT_EQ(out, (Bytes{0x4D, 0x4D}));
    EXPECT_TRUE(keys.latched());
    out.clear();
    keys.release_latches(out);
    EXPECT_EQ(out, Bytes{0xCD});
    EXPECT_FALSE(keys.latched());
    EXPECT_FALSE(keys.next_repeat());
}

}  // namespace
}  // namespace zemvo
