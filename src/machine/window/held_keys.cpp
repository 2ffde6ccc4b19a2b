// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/window/held_keys.hpp"

#include <algorithm>
#include <array>

#include "machine/pc/scan_codes.hpp"

namespace zemvo {

namespace {

// The four directions the game moves by, each beside its opposite.
constexpr std::array<std::uint8_t, 4> directions{scan::up, scan::down, scan::left, scan::right};

bool is_direction(std::uint8_t make) {
    return std::find(directions.begin(), directions.end(), make) != directions.end();
}

// Meaningful for the four directions alone: the default takes scan::right and would give
// scan::left for other codes too, so press asks is_direction first.
std::uint8_t opposite_of(std::uint8_t make) {
    switch (make) {
    case scan::up:
        return scan::down;
    case scan::down:
        return scan::up;
    case scan::left:
        return scan::right;
    default:
        return scan::left;
    }
}

}  // namespace

void HeldKeys::press(std::uint64_t source, std::uint8_t make, wall_clock::time_point now,
                     std::vector<std::uint8_t>& out, bool latching) {
    // Code 0 is what make_code_of returns for an unmapped key. A source already down in either map
    // is ignored, so a repeated press cannot count it twice in holders_.
    if (make == 0 || make >= 128 || sources_.contains(source) || latching_down_.contains(source)) {
        return;
    }
    if (latching && is_direction(make)) {
        // Taken before this key is added below, or it would count itself.
        const bool together = !latching_down_.empty();  // another direction is still down
        latching_down_.emplace(source, make);
        // With up and left latched, pressing up, down, left or right stops both. With only up
        // latched, left alone replaces it, while left pressed with the up key still down adds to
        // it and makes a diagonal.
        const bool stops =
            sources_.contains(latch_of(make)) || sources_.contains(latch_of(opposite_of(make)));
        if (stops || !together) {
            // A second press of a way it moves, or of its opposite, stops it (a diagonal
            // too); another way alone is a new course.
            release_latches(out);
        }
        if (stops) {
            return;
        }
        // The latch goes in as a source of its own, so it outlives the key that made it and
        // release_latches can let it go by its id.
        press(latch_of(make), make, now, out);
        return;
    }
    sources_.emplace(source, make);
    // Sources sharing a make code are counted: with an arrow key and a d-pad both on 0x48 the
    // count is 2, typed once, and released only when both have gone.
    if (holders_[make]++ == 0) {
        typematic_.press(make, now, out);
    }
}

void HeldKeys::release(std::uint64_t source, std::vector<std::uint8_t>& out) {
    if (latching_down_.erase(source) != 0) {
        return;  // its latch holds the key
    }
    const auto found = sources_.find(source);
    if (found == sources_.end()) {
        return;
    }
    const std::uint8_t make = found->second;
    sources_.erase(found);
    if (--holders_[make] == 0) {
        typematic_.release(make, out);
    }
}

void HeldKeys::release_if(const std::function<bool(std::uint64_t)>& which,
                          std::vector<std::uint8_t>& out) {
    // Collected first, because release erases from sources_, which must not happen while the loop
    // walks it.
    std::vector<std::uint64_t> leaving;
    for (const auto& [source, make] : sources_) {
        if (which(source)) {
            leaving.push_back(source);
        }
    }
    std::erase_if(latching_down_, [&which](const auto& down) { return which(down.first); });
    std::sort(leaving.begin(), leaving.end());  // the same order every time
    for (const std::uint64_t source : leaving) {
        release(source, out);
    }
}

void HeldKeys::release_latches(std::vector<std::uint8_t>& out) {
    for (const std::uint8_t make : directions) {
        release(latch_of(make), out);
    }
}

bool HeldKeys::latched() const {
    return std::any_of(directions.begin(), directions.end(),
                       [this](std::uint8_t make) { return sources_.contains(latch_of(make)); });
}

// The sources and their counts are cleared together to stay in step; a key still physically down
// then finds no entry when it comes up, and its release does nothing.
void HeldKeys::release_all(std::vector<std::uint8_t>& out) {
    sources_.clear();
    latching_down_.clear();
    holders_.fill(0);
    typematic_.release_all(out);
}

}  // namespace zemvo
