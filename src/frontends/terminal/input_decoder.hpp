// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal sends, as keys of the PC keyboard: plain characters and the usual
// escape sequences (each a key press or an auto-repeat, nothing telling which), the kitty
// keyboard protocol's press, repeat and release reports, and the terminal's answers to the
// questions asked at start-up. Works on byte strings alone, so it is tested without a
// terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemvo::terminal {

enum class KeyAction : std::uint8_t {
    // A press or an auto-repeat of the terminal: no release will be told.
    tap,
    // The kitty keyboard protocol's three events.
    press,
    repeat,
    release,
};

struct InputEvent {
    enum class Kind : std::uint8_t {
        key,                // a key of the PC keyboard: `make`, `action`
        quit,               // Ctrl+C
        mute,               // Ctrl+S: the sound off or on (Ctrl+M is Enter in a terminal)
        suspend,            // Ctrl+Z
        focus_in,           // the terminal got the focus back
        focus_out,          // the terminal lost it: no key can be trusted to come up
        keyboard_flags,     // the answer to the kitty protocol query: `flags`
        device_attributes,  // the answer to the device attributes query
    };
    Kind kind = Kind::key;
    KeyAction action = KeyAction::tap;
    std::uint8_t make = 0;
    int flags = 0;

    bool operator==(const InputEvent&) const = default;
};

class InputDecoder {
public:
    using wall_clock = std::chrono::steady_clock;

    // An Esc byte with nothing after it for this long is the Esc key, not the start of an
    // escape sequence. Long enough for a sequence split across reads, even over a network;
    // short enough that the key feels immediate.
    static constexpr std::chrono::milliseconds escape_timeout{50};
    // A sequence longer than this is not one the decoder knows: it is dropped.
    static constexpr std::size_t longest_sequence = 64;

    // With the kitty protocol on, a key sequence without an event type is a press (a
    // release will follow); without it, every key is a tap.
    void set_kitty(bool on) { kitty_ = on; }
    bool kitty() const { return kitty_; }

    // Decodes what arrived at `now`. An incomplete sequence at the end waits for more.
    void feed(std::string_view bytes, wall_clock::time_point now, std::vector<InputEvent>& out);
    // Gives up on an incomplete sequence that has waited escape_timeout: a lone Esc is the
    // Esc key, anything after it counts as typed.
    void expire(wall_clock::time_point now, std::vector<InputEvent>& out);
    // When expire() next has something to do.
    std::optional<wall_clock::time_point> deadline() const;

private:
    // Decodes from the start of `pending_`; returns the bytes used, or 0 when the sequence
    // there is incomplete.
    std::size_t decode_one(std::string_view bytes, bool at_end_is_final,
                           std::vector<InputEvent>& out);
    std::size_t decode_csi(std::string_view bytes, std::vector<InputEvent>& out);
    void decode_plain(std::uint8_t byte, std::vector<InputEvent>& out);

    std::string pending_;
    wall_clock::time_point pending_since_{};
    bool kitty_ = false;
};

// The make code of the key that types `character` on a US keyboard (letters in either case,
// shifted symbols as their key), or 0.
std::uint8_t make_of_character(std::uint32_t character);
// The make code of a key by its kitty protocol key code, or 0.
std::uint8_t make_of_kitty_code(std::uint32_t code);

}  // namespace zemvo::terminal
