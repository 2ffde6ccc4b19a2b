// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/window/held_keys.hpp"

#include <algorithm>

#include "frontends/shared/direction_latches.hpp"

namespace zemvo {

void HeldKeys::press(std::uint64_t source, std::uint8_t make, wall_clock::time_point now,
                     std::vector<std::uint8_t>& out, bool latching) {
    // A source already down is passed over, so it counts once however often its press repeats. The
    // bound on make also keeps the index into holders_ below 128.
    if (make == 0 || make >= 128 || sources_.contains(source) || latching_down_.contains(source)) {
        return;
    }
    if (latching && DirectionLatches::is_direction(make)) {
        // Must be read before this source is added, or it would always be true.
        const bool together = !latching_down_.empty();  // another direction is still down
        latching_down_.emplace(source, make);
        for (const DirectionLatches::Change& change : latches_.press(make, together)) {
            if (change.down) {
                // A latch holds its key as a source of its own, so it is counted together with any
                // device holding the same key.
                press(latch_of(change.make), change.make, now, out);
            } else {
                release(latch_of(change.make), out);
            }
        }
        return;
    }
    sources_.emplace(source, make);
    // Only the first holder sends the press; a second takes the count from 1 to 2 and sends
    // nothing.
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
    // Copied out because the erase invalidates the iterator.
    const std::uint8_t make = found->second;
    sources_.erase(found);
    // With two holders the first release leaves 1 and the key stays down; the second reaches 0 and
    // sends it up.
    if (--holders_[make] == 0) {
        typematic_.release(make, out);
    }
}

void HeldKeys::release_if(const std::function<bool(std::uint64_t)>& which,
                          std::vector<std::uint8_t>& out) {
    // Collected first, since release erases from sources_ and would upset the loop over it.
    std::vector<std::uint64_t> leaving;
    for (const auto& [source, make] : sources_) {
        if (kind_of(source) != Kind::latch && which(source)) {  // latches are no device's
            leaving.push_back(source);
        }
    }
    // These sources hold no key themselves, so they are dropped without sending anything and their
    // latches stay.
    std::erase_if(latching_down_, [&which](const auto& down) { return which(down.first); });
    std::sort(leaving.begin(), leaving.end());  // the same order every time
    for (const std::uint64_t source : leaving) {
        release(source, out);
    }
}

void HeldKeys::release_latches(std::vector<std::uint8_t>& out) {
    for (const DirectionLatches::Change& change : latches_.release_all()) {
        release(latch_of(change.make), out);
    }
}

bool HeldKeys::latched() const { return latches_.any(); }

void HeldKeys::release_all(std::vector<std::uint8_t>& out) {
    sources_.clear();
    latching_down_.clear();
    (void)latches_.release_all();
    // The counts must be cleared along with the sources: a leftover count would make the next
    // press look like a second holder and send nothing.
    holders_.fill(0);
    typematic_.release_all(out);
}

}  // namespace zemvo
