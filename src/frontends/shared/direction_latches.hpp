// SPDX-License-Identifier: GPL-2.0-or-later
// Hold-free movement, for players who cannot hold keys: presses of the four directions turn
// into latches that each front end holds as a held key (its make, the typematic's repeats,
// its break), so the game sees nothing it would not see from a hand, and a game played so
// is recorded and replayed like any other.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zemvo {

class DirectionLatches {
public:
    // A latch going down (the key to press) or up (the key to let go).
    struct Change {
        std::uint8_t make = 0;
        bool down = false;
        bool operator==(const Change&) const = default;
    };

    // The direction keys in play: Up, Down, Left, Right (their make codes).
    static bool is_direction(std::uint8_t make);

    // A press of direction `make`. A second press of a way it moves, or of its opposite,
    // stops all movement (a diagonal too); another direction alone changes course; with
    // `together` (another direction is down with it) it joins the latches and moves
    // diagonally, as two held keys do.
    std::vector<Change> press(std::uint8_t make, bool together);
    // Every latch up: the game waits for a key other than play's, or is paused, and a latch
    // must not run on into a question or a name.
    std::vector<Change> release_all();
    bool any() const;
    bool latched(std::uint8_t make) const;

private:
    std::array<bool, 4> latched_{};
};

}  // namespace zemvo
