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

    // The pacing every real-time front end keeps. The machine's clock may run this far ahead
    // of the wall clock before the front end sleeps (or yields to the page): nobody sees
    // 4 ms, a browser's timers would overshoot a shorter sleep, and the title's idle loop,
    // which waits 16 units (0.4 ms) at a time, then wakes the process 250 times a second
    // instead of 2500. Every longer wait still ends on its deadline, and the deadlines are
    // counted from one origin, so the clock never drifts.
    static constexpr std::chrono::milliseconds run_ahead{4};
    // A look at the keys (a step of the clock of at most longest_look: the title, the
    // prompts, the pause) may run further ahead, so that a waiting game sleeps about a
    // hundred times a second; a key that comes meanwhile still ends the sleep.
    static constexpr std::chrono::milliseconds look_run_ahead{12};
    static constexpr std::chrono::milliseconds longest_look{1};

    explicit RealtimeClock(std::uint64_t unit_ns);

    // Whether a step of the machine's clock of `units` is a look at the keys.
    bool is_look(std::uint64_t units) const { return units <= look_units_; }
    // Whether the machine may run on without sleeping, its deadline `left` away: after a
    // look at the keys when `look`.
    static bool may_run_on(wall_clock::duration left, bool look) {
        return left <=
               (look ? wall_clock::duration(look_run_ahead) : wall_clock::duration(run_ahead));
    }

    // A front end whose wait ends the moment a key comes (the page's: its wait gives the page
    // the processor) may run a picture's time ahead, so that it yields at the picture rate and
    // not at every tick of the game.
    static constexpr std::chrono::milliseconds picture_run_ahead{16};
    static bool may_run_on_woken(wall_clock::duration left) { return left <= picture_run_ahead; }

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
    std::uint64_t look_units_;
    wall_clock::time_point origin_;
    std::uint64_t origin_clock_ = 0;
};

}  // namespace zemvo
