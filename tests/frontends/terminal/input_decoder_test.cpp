// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/terminal/input_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemvo::terminal {
namespace {

using Kind = InputEvent::Kind;
using Clock = InputDecoder::wall_clock;
using namespace std::chrono_literals;
using namespace std::string_literals;

// A tap is the default because a plain terminal sends a byte for a key and no word of its release.
// The kind and flags are left at InputEvent's own defaults, which is what the expected key events
// in the tables rely on.
InputEvent key(std::uint8_t make, KeyAction action = KeyAction::tap) {
    InputEvent e;
    e.make = make;
    e.action = action;
    return e;
}
InputEvent press(std::uint8_t make) { return key(make, KeyAction::press); }
InputEvent repeat(std::uint8_t make) { return key(make, KeyAction::repeat); }
InputEvent release(std::uint8_t make) { return key(make, KeyAction::release); }
// For events that are not keys: make and action stay at their defaults. The flags matter for the
// answer to the keyboard query, where "\x1b[?0u" is expected to carry 0.
InputEvent event(Kind kind, int flags = 0) {
    InputEvent e;
    e.kind = kind;
    e.flags = flags;
    return e;
}

// Text for the failure messages, listing the events in the order they came out. An empty list
// gives an empty string.
std::string describe(const std::vector<InputEvent>& events) {
    std::string out;
    for (const InputEvent& e : events) {
        // std::to_string takes the make code as an integer, so it shows in decimal: 0x48 reads as
        // 72 in a failure message.
        out += "{kind " + std::to_string(static_cast<int>(e.kind)) + " make " +
               std::to_string(e.make) + " action " + std::to_string(static_cast<int>(e.action)) +
               " flags " + std::to_string(e.flags) + "} ";
    }
    return out;
}

// Runs one whole input through a fresh decoder, so nothing pending from one case can leak into the
// next. Bytes go in as a single read; splitting them is tested separately below.
std::vector<InputEvent> decode(std::string_view bytes, bool kitty) {
    InputDecoder decoder;
    decoder.set_kitty(kitty);
    std::vector<InputEvent> out;
    // One time serves both calls, so the result does not depend on how long the test itself takes.
    const auto now = Clock::now();
    decoder.feed(bytes, now, out);
    // Exactly at the limit counts as expired. Without this call a lone "\x1b" would still be
    // waiting and its case would get no event. What expires is added behind the events that feed
    // has already put into the list.
    decoder.expire(now + InputDecoder::escape_timeout, out);
    return out;
}

// The bytes are a std::string because an input may hold a zero byte, which needs the s suffix on
// its literal to survive. An empty event list means that the input must produce nothing.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<InputEvent> events;
};

// Every key here is a tap. A control byte stands for its letter, as 0x11 for Q (0x10), except
// where it has a meaning of its own: 0x03, 0x13 and 0x1A are chords, and 0x08, 0x09, 0x0A and 0x0D
// are Backspace, Tab and Enter. An unfinished "\x1b[" is not lost when its time is up but falls
// apart into Esc and the [ key.
TEST(InputDecoder, KeysOfAPlainTerminal) {
    const std::vector<Case> cases = {
        {"letters in either case", "qQw", {key(0x10), key(0x10), key(0x11)}},
        {"digits and their shifted symbols",
         "12!0)",
         {key(0x02), key(0x03), key(0x02), key(0x0B), key(0x0B)}},
        {"space", " ", {key(0x39)}},
        {"backspace as DEL and as BS", "\x7f\x08", {key(0x0E), key(0x0E)}},
        {"enter as CR and LF, tab", "\r\n\t", {key(0x1C), key(0x1C), key(0x0F)}},
        {"punctuation",
         "-=[];'`\\,./",
         {key(0x0C), key(0x0D), key(0x1A), key(0x1B), key(0x27), key(0x28), key(0x29), key(0x2B),
          key(0x33), key(0x34), key(0x35)}},
        {"ctrl and a letter is that letter", "\x11\x17", {key(0x10), key(0x11)}},
        {"ctrl+c quits", "\x03", {event(Kind::quit)}},
        {"ctrl+z suspends", "\x1a", {event(Kind::suspend)}},
        {"ctrl+s is the mute chord", "\x13s", {event(Kind::mute), key(0x1F)}},
        {"arrows, normal and application mode",
         "\x1b[A\x1b[D\x1bOB\x1bOC",
         {key(0x48), key(0x4B), key(0x50), key(0x4D)}},
        {"arrows with modifiers", "\x1b[1;5A\x1b[1;2C", {key(0x48), key(0x4D)}},
        {"F1 in four spellings",
         "\x1bOP\x1b[11~\x1b[[A\x1b[1;2P",
         {key(0x3B), key(0x3B), key(0x3B), key(0x3B)}},
        {"F10, F5, F11, F12",
         "\x1b[21~\x1b[15~\x1b[23~\x1b[24~",
         {key(0x44), key(0x3F), key(0x57), key(0x58)}},
        {"the Linux console's F5", "\x1b[[E", {key(0x3F)}},
        {"the editing keys",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[1~\x1b[4~",
         {key(0x52), key(0x53), key(0x49), key(0x51), key(0x47), key(0x4F), key(0x47), key(0x4F)}},
        {"the keypad in application mode",
         "\x1bOp\x1bOx\x1bOM\x1bOk",
         {key(0x52), key(0x48), key(0x1C), key(0x4E)}},
        {"shift+tab", "\x1b[Z", {key(0x0F)}},
        {"xterm's other-keys form of ctrl+c", "\x1b[27;5;99~", {event(Kind::quit)}},
        {"Esc and then a letter", "\x1bx", {key(0x01), key(0x2D)}},
        {"Esc and then a sequence", "\x1b\x1b[A", {key(0x01), key(0x48)}},
        {"a lone Esc, once the wait is over", "\x1b", {key(0x01)}},
        {"an unfinished sequence, once the wait is over", "\x1b[", {key(0x01), key(0x1A)}},
        {"focus reports", "\x1b[I\x1b[O", {event(Kind::focus_in), event(Kind::focus_out)}},
        {"answers to the start-up queries",
         "\x1b[?0u\x1b[?62;22c",
         {event(Kind::keyboard_flags, 0), event(Kind::device_attributes)}},
        {"what has no key on the PC", "é€\x1b[200~\x1b[<0;3;4M\x1b[99x\x1c\x1f\x00"s, {}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after one fails; the name tells which
    // it was.
    for (const Case& c : cases) {
        const std::vector<InputEvent> got = decode(c.bytes, false);
        EXPECT_EQ(got, c.events) << c.name << ": " << describe(got);
    }
}

// In the second parameter the number before the colon is one more than the modifier bits, and the
// one after it is 1 for press, 2 for repeat and 3 for release, a press if left out. So 69 is 1 + 4
// + 64, Ctrl with Caps Lock, and a test for exactly 5 would miss that Ctrl+C. Chords act on their
// press alone.
TEST(InputDecoder, KeysOfTheKittyProtocol) {
    const std::vector<Case> cases = {
        {"an arrow's press, repeat and release",
         "\x1b[A\x1b[1;1:2A\x1b[1;1:3A",
         {press(0x48), repeat(0x48), release(0x48)}},
        {"a press told outright", "\x1b[1;1:1D", {press(0x4B)}},
        {"space and letters",
         "\x1b[32u\x1b[32;1:3u\x1b[113;1:2u\x1b[119;1:3u",
         {press(0x39), release(0x39), repeat(0x10), release(0x11)}},
        {"shifted letters are the same key",
         "\x1b[97;2u\x1b[97;2:3u",
         {press(0x1E), release(0x1E)}},
        {"Esc, Enter, Tab, Backspace",
         "\x1b[27u\x1b[13u\x1b[9u\x1b[127;1:3u",
         {press(0x01), press(0x1C), press(0x0F), release(0x0E)}},
        {"function keys",
         "\x1bOP\x1b[1;1:3P\x1b[21~\x1b[21;1:3~\x1b[13~",
         {press(0x3B), release(0x3B), press(0x44), release(0x44), press(0x3D)}},
        {"modifier keys on their own",
         "\x1b[57441u\x1b[57448u\x1b[57443;3:3u",
         {press(0x2A), press(0x1D), release(0x38)}},
        {"the keypad",
         "\x1b[57399u\x1b[57407u\x1b[57419u\x1b[57414;1:3u",
         {press(0x52), press(0x48), press(0x48), release(0x1C)}},
        {"ctrl+c quits on its press, not on its release",
         "\x1b[99;5u\x1b[99;5:3u",
         {event(Kind::quit)}},
        {"ctrl+c with caps lock on still quits", "\x1b[99;69u", {event(Kind::quit)}},
        {"ctrl+z suspends once", "\x1b[122;5u\x1b[122;5:2u\x1b[122;5:3u", {event(Kind::suspend)}},
        {"ctrl+s mutes once, and its S reaches no game",
         "\x1b[115;5u\x1b[115;5:2u\x1b[115;5:3u",
         {event(Kind::mute)}},
        {"keys the PC has not", "\x1b[57428u\x1b[233u\x1b[57376;1:3u", {}},
        {"typed text without a report is a tap", "a", {key(0x1E)}},
    };
    for (const Case& c : cases) {
        // With the protocol on, the same bytes mean something else: "\x1b[A" is a press that a
        // release will follow, where the plain table expects a tap.
        const std::vector<InputEvent> got = decode(c.bytes, true);
        EXPECT_EQ(got, c.events) << c.name << ": " << describe(got);
    }
}

TEST(InputDecoder, ASequenceSplitAcrossReadsIsOneKey) {
    InputDecoder decoder;
    decoder.set_kitty(true);
    std::vector<InputEvent> out;
    const auto start = Clock::now();
    const std::string bytes = "\x1b[113;1:3u";
    // The ten bytes arrive a millisecond apart, the last one 9 ms after the start.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The one-byte string is gone once the call returns, so the decoder has to keep its own
        // copy of whatever it still needs.
        decoder.feed(bytes.substr(i, 1), start + std::chrono::milliseconds(i), out);
        // Expiring after each byte must not break up the unfinished sequence while it is still
        // within its time.
        decoder.expire(start + std::chrono::milliseconds(i), out);
    }
    EXPECT_EQ(out, std::vector<InputEvent>{release(0x10)}) << describe(out);
    // A deadline left over here would mean that bytes are still held back after the final u.
    EXPECT_FALSE(decoder.deadline().has_value());
}

// Times are passed in, so the test checks the limit to the millisecond without sleeping.
TEST(InputDecoder, EscWaitsItsTimeBeforeItIsTheEscKey) {
    InputDecoder decoder;
    std::vector<InputEvent> out;
    const auto start = Clock::now();
    decoder.feed("\x1b", start, out);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(decoder.deadline().has_value());
    EXPECT_EQ(*decoder.deadline(), start + InputDecoder::escape_timeout);
    decoder.expire(start + InputDecoder::escape_timeout - 1ms, out);
    EXPECT_TRUE(out.empty());
    // The rest of an arrow's sequence in time: an arrow, not Esc.
    decoder.feed("[B", start + 10ms, out);
    EXPECT_EQ(out, std::vector<InputEvent>{key(0x50)}) << describe(out);

    // The decoder adds to the list without emptying it, so the arrow has to go before the next
    // comparison.
    out.clear();
    decoder.feed("\x1b", start + 20ms, out);
    // The second Esc is timed from its own arrival at 20 ms, not from the first one's.
    decoder.expire(start + 20ms + InputDecoder::escape_timeout, out);
    EXPECT_EQ(out, std::vector<InputEvent>{key(0x01)}) << describe(out);
    EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(InputDecoder, AnEndlessSequenceIsDroppedAndDecodingGoesOn) {
    InputDecoder decoder;
    std::vector<InputEvent> out;
    const auto now = Clock::now();
    // Parameters and no end in sight: not waited for once past any real sequence's length.
    decoder.feed("\x1b[" + std::string(InputDecoder::longest_sequence + 1, '1'), now, out);
    // Unlike a short unfinished sequence, this one does not fall apart into Esc and digit keys: a
    // flood of 1s must not reach the game as key presses.
    EXPECT_TRUE(out.empty()) << describe(out);
    EXPECT_FALSE(decoder.deadline().has_value());
    // The next sequence has to decode from its own ESC, with nothing of the dropped one in front
    // of it.
    decoder.feed("\x1b[A", now, out);
    EXPECT_EQ(out, std::vector<InputEvent>{key(0x48)}) << describe(out);
}

TEST(InputDecoder, EveryKeyTheGameUsesHasAMakeCode) {
    // The same key in both spellings, which must lead to one make code.
    struct Named {
        const char* name;
        std::string plain;
        std::string kitty;
        std::uint8_t make;
    };
    // The arrows and F10 are spelt alike in both modes, while a kitty report for a character
    // carries its code: 113 is q, hence 0x10.
    const Named keys[] = {
        {"Up", "\x1b[A", "\x1b[A", 0x48},      {"Left", "\x1b[D", "\x1b[D", 0x4B},
        {"Right", "\x1b[C", "\x1b[C", 0x4D},   {"Down", "\x1b[B", "\x1b[B", 0x50},
        {"Space", " ", "\x1b[32u", 0x39},      {"Q", "q", "\x1b[113u", 0x10},
        {"W", "w", "\x1b[119u", 0x11},         {"F1", "\x1bOP", "\x1b[P", 0x3B},
        {"F10", "\x1b[21~", "\x1b[21~", 0x44}, {"1", "1", "\x1b[49u", 0x02},
        {"2", "2", "\x1b[50u", 0x03},          {"Backspace", "\x7f", "\x1b[127u", 0x0E},
        {"Z", "z", "\x1b[122u", 0x2C},         {"M", "m", "\x1b[109u", 0x32},
    };
    for (const Named& k : keys) {
        EXPECT_EQ(decode(k.plain, false), std::vector<InputEvent>{key(k.make)}) << k.name;
        // The code must match the plain one; the action differs, as a release can follow here.
        EXPECT_EQ(decode(k.kitty, true), std::vector<InputEvent>{press(k.make)}) << k.name;
    }
    // Esc: alone on a plain terminal (after the wait), unambiguous with the protocol.
    EXPECT_EQ(decode("\x1b", false), std::vector<InputEvent>{key(0x01)});
    EXPECT_EQ(decode("\x1b[27u", true), std::vector<InputEvent>{press(0x01)});
}

}  // namespace
}  // namespace zemvo::terminal
