// SPDX-License-Identifier: GPL-2.0-or-later
// The keys held down, from every source at once: the keyboard and each game controller's
// buttons and stick. Several sources may hold the same PC key (the Up arrow and keypad 8,
// the d-pad and the stick): the key goes down with the first and comes up with the last, so
// letting go of one does not drop a key that another still holds. Key repeat comes from
// our own typematic, never from the desktop.
//
// Hold-free movement (for players who cannot hold keys) turns presses of a direction into
// a latch that holds the key as a hand would: the same make, repeats and break, so a game
// played so is recorded and replayed as any other.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "frontends/shared/direction_latches.hpp"
#include "machine/pc/typematic.hpp"

namespace zemvo {

class HeldKeys {
public:
    using wall_clock = Typematic::wall_clock;

    // A source's id: what it is (keyboard, pad button, pad stick) and which one.
    enum class Kind : std::uint8_t { keyboard = 1, pad_button = 2, pad_stick = 3, latch = 4 };
    static std::uint64_t source_id(Kind kind, std::uint32_t device, std::uint32_t code) {
        return static_cast<std::uint64_t>(kind) << 56 | static_cast<std::uint64_t>(device) << 24 |
               code;
    }
    static std::uint32_t device_of(std::uint64_t source) {
        return static_cast<std::uint32_t>(source >> 24) & 0xFFFFFFU;
    }
    static Kind kind_of(std::uint64_t source) { return static_cast<Kind>(source >> 56); }

    // The source went down holding the key `make` (1 to 7Fh): the make code, unless another
    // source holds the key already. A source already down gives nothing.
    //
    // With `latching` (hold-free movement in play) a direction's press instead latches it:
    // held until a second press of it or of the opposite direction stops all movement; a
    // press of another direction changes course (the other latches let go), unless a
    // direction is still down when it comes, which moves diagonally, as two held keys do.
    // The source's own release then gives nothing.
    void press(std::uint64_t source, std::uint8_t make, wall_clock::time_point now,
               std::vector<std::uint8_t>& out, bool latching = false);
    // The source came up: the break code once no source holds its key. A source not down
    // gives nothing.
    void release(std::uint64_t source, std::vector<std::uint8_t>& out);
    // Every source for which `which` is true comes up (a game controller unplugged).
    void release_if(const std::function<bool(std::uint64_t)>& which,
                    std::vector<std::uint8_t>& out);
    // Every key comes up: the window lost the focus, and no key may stick.
    void release_all(std::vector<std::uint8_t>& out);
    // The latched directions come up (the game waits for a key other than play's, or is
    // paused: a latch must not run on into a question or the name entry).
    void release_latches(std::vector<std::uint8_t>& out);
    bool latched() const;
    // The typematic repeats due by `now`, and when the next one is.
    void poll(wall_clock::time_point now, std::vector<std::uint8_t>& out) {
        typematic_.poll(now, out);
    }
    std::optional<wall_clock::time_point> next_repeat() const { return typematic_.next_repeat(); }
    bool held(std::uint8_t make) const { return make < 128 && holders_[make] > 0; }

private:
    static std::uint64_t latch_of(std::uint8_t make) { return source_id(Kind::latch, 0, make); }

    std::unordered_map<std::uint64_t, std::uint8_t> sources_;  // source -> its key
    // The sources down on a direction while hold-free, which hold no key themselves.
    std::unordered_map<std::uint64_t, std::uint8_t> latching_down_;
    DirectionLatches latches_;
    std::array<int, 128> holders_{};
    Typematic typematic_;
};

}  // namespace zemvo
