// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard interrupt handler: held-key flags, key words, the queue and the ports.
#include "keyboard/handler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "machine/pc/beep.hpp"

namespace zemvo {
namespace {

using Words = std::vector<std::uint16_t>;
using Flags = std::array<std::uint8_t, 5>;  // Space, Up, Left, Right, Down

struct KeyHandler : ::testing::Test {
    testing::ScriptedWorld t;
    KeyHandler() { install_key_interrupt_handler(t.world); }

    void send(std::initializer_list<std::uint8_t> bytes) {
        for (const auto b : bytes) {
            t.machine.deliver_scan_byte(b);
        }
    }
    Words queued() const {
        Words words;
        const KeyQueue& q = t.machine.key_queue();
        for (auto slot = q.head; slot != q.tail; slot = next_queue_slot(slot)) {
            words.push_back(q.at(slot));
        }
        return words;
    }
    Flags held() const { return t.state.held_keys; }
};

TEST(KeyWords, OfEachKeyPressAndNoneOnRelease) {
    struct Case {
        const char* key;
        std::uint8_t make;
        std::optional<std::uint16_t> word;
    };
    const Case cases[] = {
        {"Up", 0x48, 0x4838},
        {"Space", 0x39, 0x3920},
        {"Alt", 0x38, 0x3861},
        {"F1", 0x3B, 0x3B31},
        {"F10", 0x44, 0x4430},
        {"Q", 0x10, 0x1051},
        {"W", 0x11, 0x1157},
        {"Esc", 0x01, 0x011B},
        {"1", 0x02, 0x0231},
        {"equals", 0x0D, 0x0D2B},
        {"Backspace", 0x0E, 0x0E08},
        {"Tab", 0x0F, 0x0F74},
        {"right bracket", 0x1B, 0x1B5D},
        {"A", 0x1E, 0x1E41},
        {"apostrophe", 0x28, 0x2827},
        {"grave", 0x29, 0x2960},
        {"backslash", 0x2B, 0x2B5C},
        {"M", 0x32, 0x324D},
        {"slash", 0x35, 0x352F},
        {"star", 0x37, 0x372A},
        {"Caps Lock", 0x3A, 0x3A63},
        {"Num Lock", 0x45, 0x456E},
        {"Scroll Lock", 0x46, 0x4673},
        {"keypad 7", 0x47, 0x4737},
        {"keypad plus", 0x4E, 0x4E2B},
        {"Down", 0x50, 0x5032},
        {"keypad point", 0x53, 0x532E},
        {"Enter", 0x1C, std::nullopt},
        {"Ctrl", 0x1D, std::nullopt},
        {"left Shift", 0x2A, std::nullopt},
        {"right Shift", 0x36, std::nullopt},
    };
    for (const Case& c : cases) {
        testing::ScriptedWorld w;
        install_key_interrupt_handler(w.world);
        w.machine.deliver_scan_byte(c.make);
        w.machine.deliver_scan_byte(static_cast<std::uint8_t>(c.make | 0x80));
        const KeyQueue& q = w.machine.key_queue();
        if (c.word) {
            ASSERT_EQ(q.tail, next_queue_slot(q.head)) << c.key;
            EXPECT_EQ(q.at(q.head), *c.word) << c.key;
        } else {
            EXPECT_TRUE(q.empty()) << c.key;
        }
    }
}

TEST_F(KeyHandler, HeldFlagsFollowMakeAndBreakCodes) {
    send({0x48});
    EXPECT_EQ(held(), (Flags{0, 1, 0, 0, 0}));
    send({0x48, 0x48});  // typematic repeats: still held, a key word each
    EXPECT_EQ(queued(), (Words{0x4838, 0x4838, 0x4838}));
    send({0x50});  // Up and Down together
    EXPECT_EQ(held(), (Flags{0, 1, 0, 0, 1}));
    send({0xC8});  // Up released: no key word
    EXPECT_EQ(held(), (Flags{0, 0, 0, 0, 1}));
    EXPECT_EQ(queued().size(), 4U);
    send({0x39, 0x4B, 0x4D});
    EXPECT_EQ(held(), (Flags{1, 0, 1, 1, 1}));
    send({0xB9, 0xCB, 0xCD, 0xD0});
    EXPECT_EQ(held(), (Flags{0, 0, 0, 0, 0}));
    // Other keys never touch the flags.
    send({0x10, 0x1C, 0x90, 0x47, 0x49});
    EXPECT_EQ(held(), (Flags{0, 0, 0, 0, 0}));
}

TEST_F(KeyHandler, BytesThatGiveNothing) {
    send({0x39, 0x48, 0x10});  // Space and Up held, three key words queued
    const auto flags = held();
    const auto words = queued();
    // The overrun; prefixes and acknowledgements; make codes past the table (F11, F12, 7Fh)
    // and their breaks; 00h and its break.
    send({0xFF, 0xE0, 0xE1, 0xFA, 0x54, 0x57, 0x58, 0x7F, 0x00, 0xD7, 0xD8, 0xFF, 0x80});
    EXPECT_EQ(held(), flags);
    EXPECT_EQ(queued(), words);
}

TEST_F(KeyHandler, PrefixedArrowActsAsTheKeypadArrow) {
    send({0xE0, 0x48});
    EXPECT_EQ(held()[held_up], 1);
    EXPECT_EQ(queued(), (Words{0x4838}));
    send({0xE0, 0xC8});
    EXPECT_EQ(held()[held_up], 0);
    EXPECT_EQ(queued(), (Words{0x4838}));
}

TEST_F(KeyHandler, FullQueueDropsTheNewKey) {
    const std::uint8_t letters[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                    0x18, 0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23};
    for (const auto make : letters) {
        send({make});
    }
    const Words fifteen{0x1051, 0x1157, 0x1245, 0x1352, 0x1454, 0x1559, 0x1655, 0x1749,
                        0x184F, 0x1950, 0x1E41, 0x1F53, 0x2044, 0x2146, 0x2247};
    EXPECT_EQ(queued(), fifteen);  // H (2348h) was dropped
    // The flags still follow a key whose word is dropped.
    send({0x39});
    EXPECT_EQ(held()[held_space], 1);
    EXPECT_EQ(queued(), fifteen);

    // Room again once the oldest key is taken.
    EXPECT_EQ(t.machine.read_key(), 0x1051);
    send({0x2C});
    EXPECT_EQ(queued().size(), 15U);
    EXPECT_EQ(queued().back(), 0x2C5A);
}

TEST_F(KeyHandler, TailWrapsFromTheLastSlotToTheFirst) {
    EXPECT_EQ(next_queue_slot(0x1E), 0x20);
    EXPECT_EQ(next_queue_slot(0x3C), 0x1E);
    // Fifteen keys in and out leave head and tail at the last slot, 003Ch.
    for (int i = 0; i < 15; ++i) {
        send({0x02});
        t.machine.read_key();
    }
    ASSERT_EQ(t.machine.key_queue().tail, 0x3C);
    send({0x10, 0x11});
    EXPECT_EQ(t.machine.key_queue().tail, 0x20);
    EXPECT_EQ(t.machine.key_queue().slots[15], 0x1051);
    EXPECT_EQ(t.machine.key_queue().slots[0], 0x1157);
    EXPECT_EQ(t.machine.read_key(), 0x1051);
    EXPECT_EQ(t.machine.read_key(), 0x1157);
    EXPECT_TRUE(t.machine.key_queue().empty());
}

// The acknowledge pulses bit 7 of port 61h and writes back what it read, so a beep under way
// keeps sounding and the speaker bits end as they were.
TEST(KeyAcknowledge, LeavesPort61AsItWas) {
    for (const std::uint8_t before : {0x00, 0x03, 0x01, 0x02, 0x4C, 0x83}) {
        testing::ScriptedWorld w;
        install_key_interrupt_handler(w.world);
        w.machine.out(0x61, before);
        const auto changes = w.front_end.speaker.size();
        const auto beeps = w.machine.beeps_started();
        for (const std::uint8_t byte : {0x48, 0xC8, 0xFF, 0x1C}) {
            w.machine.deliver_scan_byte(byte);
        }
        EXPECT_EQ(w.machine.in(0x61), before);
        EXPECT_EQ(w.front_end.speaker.size(), changes) << int(before);
        EXPECT_EQ(w.machine.beeps_started(), beeps);
    }
}

TEST_F(KeyHandler, EndOfInterruptOnEveryPath) {
    struct Case {
        const char* path;
        std::uint8_t byte;
    };
    // The queue is filled first so that the last case meets a full queue.
    for (int i = 0; i < 15; ++i) {
        send({0x1E});
    }
    const Case cases[] = {{"overrun", 0xFF},        {"break", 0xC8},        {"prefix", 0xE0},
                          {"past the table", 0x57}, {"no character", 0x1C}, {"zero", 0x00},
                          {"held key", 0x48},       {"full queue", 0x10}};
    for (const Case& c : cases) {
        const auto before = t.machine.end_of_interrupts();
        send({c.byte});
        EXPECT_EQ(t.machine.end_of_interrupts(), before + 1) << c.path;
    }
}

// A key arriving during the beep acknowledges on port 61h too; the tone neither breaks off
// nor lingers, and the beep touches neither the page, the state nor the queue.
TEST(KeyHandlerDuringABeep, AcknowledgesWithoutTouchingTheTone) {
    using Changes = std::vector<std::pair<std::uint64_t, bool>>;
    testing::ScriptedWorld t;
    install_key_interrupt_handler(t.world);
    t.page.set_cell(cell_at(5, 5), 0x02B1);
    t.machine.deliver_scan_byte(0x1E);
    t.front_end.at(100, {0x10});
    const auto page_before = t.page.bytes();
    const auto rng_before = t.state.rng_state;
    beep(t.machine);
    EXPECT_EQ(t.front_end.speaker, (Changes{{0, true}, {250, false}}));
    EXPECT_EQ(t.machine.in(0x61), 0x00);
    EXPECT_EQ(t.page.bytes(), page_before);
    EXPECT_EQ(t.state.rng_state, rng_before);
    EXPECT_EQ(t.machine.read_key(), 0x1E41);
    EXPECT_EQ(t.machine.read_key(), 0x1051);
}

}  // namespace
}  // namespace zemvo
