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
// - after a lone press, once the game's clock has run on by tap_units. That is more than the
//   four beeps (1000 units) that can fall between a tick's delay and its move step, so the
//   move step of the tick in which the key arrived sees it down, and less than a tick at the
//   pace a game starts at (2000 units), so the next one sees it up: a tap moves the player
//   one cell. (Late in a game, when ticks are shorter, a tap moves him on a little, as a
//   short press did on the PC.)
// - once the terminal's auto-repeat is running, when no repeat has come for twice its
//   interval (within repeat_gap_min to repeat_gap_max): holding a key moves on, and
//   letting go stops at once.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/terminal/input_decoder.hpp"
#include "machine/typematic.hpp"

namespace zemvo::terminal {

class ScanSource {
public:
    using wall_clock = std::chrono::steady_clock;

    static constexpr std::uint64_t tap_units = 1100;
    // A press of the same key this soon after the last is the terminal's auto-repeat: faster
    // than anyone taps, slower than any repeat rate a desktop offers.
    static constexpr std::chrono::milliseconds repeat_window{120};
    static constexpr std::chrono::milliseconds repeat_gap_min{40};
    static constexpr std::chrono::milliseconds repeat_gap_max{150};
    static constexpr std::chrono::milliseconds repeat_gap_first{100};

    // A key event at wall time `now` and machine clock `clock`; the scan bytes go to `out`.
    void key(std::uint8_t make, KeyAction action, wall_clock::time_point now,
             std::uint64_t clock, std::vector<std::uint8_t>& out);
    // The repeats and breaks due by now.
    void poll(wall_clock::time_point now, std::uint64_t clock, std::vector<std::uint8_t>& out);
    // Every held key comes up (the terminal lost the focus, the game is suspended).
    void release_all(std::vector<std::uint8_t>& out);
    // The next wall time at which poll() has something to do; breaks that wait for the
    // game's clock are not in it, since the clock only moves between waits.
    std::optional<wall_clock::time_point> next_due() const;
    bool held(std::uint8_t make) const;

private:
    // A key from a terminal that tells no releases.
    struct Tapped {
        bool held = false;
        bool repeating = false;  // the last make was an auto-repeat
        bool seen = false;
        std::uint64_t make_clock = 0;
        wall_clock::time_point last{};
        std::optional<wall_clock::duration> interval;
    };
    wall_clock::time_point repeat_break_due(const Tapped& key) const;

    Typematic typematic_;
    std::array<Tapped, 128> tapped_{};
};

}  // namespace zemvo::terminal
