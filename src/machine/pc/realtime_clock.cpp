// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/pc/realtime_clock.hpp"

#include <algorithm>
#include <thread>

namespace zemvo {

// Turns counts of delay units into steady-clock times measured from one origin, a wall time paired
// with a clock count. restart always moves that pair, settle only when the lag exceeds max_lag,
// and catch_up settles before it sleeps.
RealtimeClock::RealtimeClock(std::uint64_t unit_ns)
    : unit_ns_(unit_ns),
      look_units_(std::max<std::uint64_t>(
          1, static_cast<std::uint64_t>(std::chrono::nanoseconds(longest_look).count()) /
                 std::max<std::uint64_t>(1, unit_ns))),
      origin_(wall_clock::now()) {}

RealtimeClock::wall_clock::time_point RealtimeClock::deadline(std::uint64_t clock) const {
    // A clock before the origin's counts as zero units, because the unsigned difference would wrap
    // round to a huge one.
    const std::uint64_t units = clock >= origin_clock_ ? clock - origin_clock_ : 0;
    return origin_ + std::chrono::duration_cast<wall_clock::duration>(
                         std::chrono::nanoseconds(units * unit_ns_));
}

RealtimeClock::wall_clock::duration RealtimeClock::settle(std::uint64_t clock) {
    const auto now = wall_clock::now();
    const auto due = deadline(clock);
    if (now - due > max_lag) {
        origin_ = now;
        origin_clock_ = clock;
        return wall_clock::duration::zero();
    }
    // A lag within max_lag leaves the origin alone and comes back negative, so later steps can
    // make it up.
    return due - now;
}

void RealtimeClock::restart(std::uint64_t clock) {
    origin_ = wall_clock::now();
    origin_clock_ = clock;
}

void RealtimeClock::catch_up(std::uint64_t clock) {
    if (settle(clock) > wall_clock::duration::zero()) {
        std::this_thread::sleep_until(deadline(clock));
    }
}

}  // namespace zemvo
