// SPDX-License-Identifier: GPL-2.0-or-later
// Key repeat as the PC keyboard makes it, independent of the desktop's settings: the make
// code when a key goes down, again after 500 ms and then about 10.9 times a second while it
// stays down, the break code when it comes up. Only the key pressed last repeats.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace zemvo {

class Typematic {
public:
    using wall_clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds repeat_delay{500};
    static constexpr std::chrono::microseconds repeat_period{91743};  // 10.9 a second

    // A key went down. A key already held gives nothing (the desktop's own repeats).
    void press(std::uint8_t make, wall_clock::time_point now, std::vector<std::uint8_t>& out);
    // A key came up. A key not held gives nothing.
    void release(std::uint8_t make, std::vector<std::uint8_t>& out);
    // Every held key comes up: the window lost the focus, so no key may stick.
    void release_all(std::vector<std::uint8_t>& out);
    // The repeats due by `now`.
    void poll(wall_clock::time_point now, std::vector<std::uint8_t>& out);
    // When the next repeat falls due, if a key is repeating.
    std::optional<wall_clock::time_point> next_repeat() const;
    bool held(std::uint8_t make) const { return make < 128 && held_[make]; }

private:
    std::array<bool, 128> held_{};
    std::optional<std::uint8_t> repeating_;
    wall_clock::time_point next_;
};

}  // namespace zemvo
