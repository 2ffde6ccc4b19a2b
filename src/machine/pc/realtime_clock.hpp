// SPDX-License-Identifier: GPL-2.0-or-later
// The clock of delay units held to the wall clock, for the front ends that play in real time.
#pragma once

#include <chrono>
#include <cstdint>

namespace zemvo {

class RealtimeClock {
public:
    using wall_clock = std::chrono::steady_clock;

    // Behind by more than this, the clock gives up the lag instead of racing to catch up: a
    // suspended process or a slow frame must not turn into a burst of fast play.
    static constexpr std::chrono::milliseconds max_lag{100};

    explicit RealtimeClock(std::uint64_t unit_ns);

    // The wall time at which the machine's clock reaches `clock`.
    wall_clock::time_point deadline(std::uint64_t clock) const;
    // Sleeps until `clock` falls due (never spins). When the wall clock is more than max_lag
    // past it already, the lag is dropped and the clock goes on from now. The deadlines are
    // counted from one origin, so rounding never adds up to drift.
    void catch_up(std::uint64_t clock);
    // Drops the lag when too far behind; returns how long until `clock` falls due (zero or
    // less when it is due). For front ends that wait for events with a timeout instead.
    wall_clock::duration settle(std::uint64_t clock);
    // The machine was held at `clock` (a front end that could not show it): the clock goes on
    // from now, as if the time held had not passed.
    void restart(std::uint64_t clock);
    std::uint64_t unit_ns() const { return unit_ns_; }

private:
    std::uint64_t unit_ns_;
    wall_clock::time_point origin_;
    std::uint64_t origin_clock_ = 0;
};

}  // namespace zemvo
