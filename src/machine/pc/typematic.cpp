// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/pc/typematic.hpp"

#include "machine/pc/scan_codes.hpp"

namespace zemvo {

// Turns key events and the passing of time into scan codes appended to the caller's vector. held_
// filters out presses and releases that change nothing, while repeating_ and next_ hold the one
// key that repeats and when; press() sets them, poll() advances next_, and the caller can sleep
// until next_repeat().
void Typematic::press(std::uint8_t make, wall_clock::time_point now,
                      std::vector<std::uint8_t>& out) {
    if (make == 0 || make >= 128 || held_[make]) {
        return;
    }
    held_[make] = true;
    out.push_back(make);
    repeating_ = make;
    next_ = now + repeat_delay;
}

void Typematic::release(std::uint8_t make, std::vector<std::uint8_t>& out) {
    if (make == 0 || make >= 128 || !held_[make]) {
        return;
    }
    held_[make] = false;
    out.push_back(static_cast<std::uint8_t>(make | scan::break_bit));
    // Releasing another key leaves the repeat running; releasing this one does not hand it to a
    // key still held.
    if (repeating_ == make) {
        repeating_.reset();
    }
}

void Typematic::release_all(std::vector<std::uint8_t>& out) {
    for (std::uint8_t make = 1; make < 128; ++make) {
        release(make, out);
    }
}

void Typematic::poll(wall_clock::time_point now, std::vector<std::uint8_t>& out) {
    if (!repeating_) {
        return;
    }
    int repeats = 0;
    // After a stall, give a few repeats at most rather than a flood.
    while (next_ <= now && repeats < 4) {
        out.push_back(*repeating_);
        next_ += repeat_period;
        ++repeats;
    }
    // Still behind after four repeats: the rest of the backlog is dropped and the rhythm restarts
    // from now.
    if (next_ <= now) {
        next_ = now + repeat_period;
    }
}

std::optional<Typematic::wall_clock::time_point> Typematic::next_repeat() const {
    if (!repeating_) {
        return std::nullopt;
    }
    return next_;
}

}  // namespace zemvo
