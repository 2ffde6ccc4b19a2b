// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's key events turned into the PC keyboard's scan bytes: a make code when a key
// goes down and at each typematic repeat, a break code when it comes up.
//
// Where the terminal tells presses and releases (the kitty keyboard protocol), a key is held
// from its press to its release, and the repeats are the PC's own (Typematic: 500 ms, then
// 10.9 a second, the last key pressed), not the terminal's: held Q and W turn at the pace
// they turn on the PC and in the window, whatever the desktop's repeat settings, and a
// repeat event that comes while no repeat is due changes nothing.
//
// Elsewhere a terminal sends a key each time it is pressed and again at each of its own
// auto-repeats, and nothing when it comes up. Each of those is a make code, and the break
// code follows when the key has gone quiet:
// - after a lone press, once the game has been through a tick. A tick is its rules, one long
//   wait (the tick delay) and the beeps of its actors, with the player's move last of all;
//   the front end sees the waits, and the longest of the last moments is the tick delay. A
//   key that came in a tick delay comes up at the next one, so that the one move step
//   between them saw it down. A key that came in a short wait (a beep) may have come before
//   its tick's delay or after it, so it comes up at the second long wait from then: a tap
//   moves the player one cell (two when it fell among the beeps after the delay), never none.
// - once the terminal's auto-repeat is running, when no repeat has come for twice its
//   interval (within repeat_gap_min to repeat_gap_max): holding a key moves on, and
//   letting go stops at once.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "frontends/terminal/input_decoder.hpp"
#include "machine/pc/typematic.hpp"

namespace zemvo::terminal {

class ScanSource {
public:
    using wall_clock = std::chrono::steady_clock;

    // A press of the same key this soon after the last is the terminal's auto-repeat: faster
    // than anyone taps, slower than any repeat rate a desktop offers.
    static constexpr std::chrono::milliseconds repeat_window{120};
    static constexpr std::chrono::milliseconds repeat_gap_min{40};
    static constexpr std::chrono::milliseconds repeat_gap_max{150};
    static constexpr std::chrono::milliseconds repeat_gap_first{100};
    // The waits of this stretch of wall time and the one before it show how long a tick's
    // delay is now (a game speeds up as it goes).
    static constexpr std::chrono::milliseconds wait_memory{100};

    // The machine's clock has moved on to `clock` at the wall time `now`: a new wait has
    // begun. Taps whose time is up come up; the scan bytes go to `out`.
    void advance_to(std::uint64_t clock, wall_clock::time_point now,
                    std::vector<std::uint8_t>& out);
    // A key event during the current wait.
    void key(std::uint8_t make, KeyAction action, wall_clock::time_point now,
             std::vector<std::uint8_t>& out);
    // The typematic repeats and the breaks after auto-repeats due by now.
    void poll(wall_clock::time_point now, std::vector<std::uint8_t>& out);
    // Every held key comes up (the terminal lost the focus, the game is suspended).
    void release_all(std::vector<std::uint8_t>& out);
    // The next wall time at which poll() has something to do; taps that wait for the game
    // are not in it, since the game only goes on between waits.
    std::optional<wall_clock::time_point> next_due() const;
    bool held(std::uint8_t make) const;

private:
    // A key from a terminal that tells no releases.
    struct Tapped {
        bool held = false;
        bool repeating = false;  // the last make was an auto-repeat
        bool seen = false;
        int long_waits_left = 0;  // for a tap: the long waits to come before it comes up
        wall_clock::time_point last{};
        std::optional<wall_clock::duration> interval;
    };
    wall_clock::time_point repeat_break_due(const Tapped& key) const;
    bool current_wait_is_long() const;

    Typematic typematic_;
    std::array<Tapped, 128> tapped_{};

    std::optional<std::uint64_t> clock_;
    std::uint64_t current_wait_units_ = 0;
    // The longest wait of this stretch of wall time and of the one before.
    std::uint64_t longest_now_units_ = 0;
    std::uint64_t longest_before_units_ = 0;
    wall_clock::time_point stretch_start_{};
};

}  // namespace zemvo::terminal
