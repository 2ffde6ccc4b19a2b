// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/web/web_replay.hpp"

#include <emscripten.h>

#include <algorithm>

#include "frontends/web/page_calls.hpp"

namespace zemvo {

namespace {

using namespace std::chrono_literals;

// As the web front end: the game runs ahead of the wall clock as RealtimeClock's pacing
// allows before it sleeps, and yields at least this often while it runs on without waiting.
constexpr auto max_busy = 16ms;
// While paused, the page is given this long between looks at the controls.
constexpr unsigned pause_look_ms = 16;

}  // namespace

std::uint64_t last_key_clock(const std::string& path) {
    try {
        InputSchedule schedule(path);
        InputEntry entry;
        std::uint64_t last = 0;
        while (schedule.take(entry)) {
            last = entry.time;
        }
        return last;
    } catch (const InputError&) {
        return 0;  // the session says what is wrong with it
    }
}

WebReplay::WebReplay(std::uint64_t unit_ns, std::uint64_t end_clock)
    : unit_ns_(unit_ns),
      state_(unit_ns, end_clock),
      clock_(unit_ns),
      last_yield_(wall_clock::now()) {}

void WebReplay::begin(InputSchedule* keys, WebReplayProbe probe) {
    keys_ = keys;
    probe_ = std::move(probe);
    restart_ = false;
    previous_clock_ = 0;
    was_dead_ = false;
    was_name_ = false;
    repace_ = true;
}

bool WebReplay::sound_on() const { return state_.sound_on(); }

void WebReplay::silence() { zemvo_page_speaker(0, 0, 0); }

bool WebReplay::control_key(std::uint8_t make, bool pressed) {
    if (!state_.control_key(make, pressed)) {
        return false;
    }
    controlled();
    return true;
}

void WebReplay::seek_to_fraction(double fraction) {
    state_.seek_to_fraction(fraction);
    controlled();
}

void WebReplay::controlled() {
    // Nothing of the game is kept on the way: a seek to before where the game stands now
    // means from the start.
    const std::optional<std::uint64_t>& target = state_.seek_target();
    if (target && *target < state_.view().clock) {
        restart_ = true;
    }
    if (!sound_on()) {
        silence();
    }
}

void WebReplay::yield_if_busy() {
    if (wall_clock::now() - last_yield_ >= max_busy) {
        emscripten_sleep(0);
        last_yield_ = wall_clock::now();
    }
}

void WebReplay::paced() {
    const std::uint32_t quarters = replay_speed_quarters[state_.view().speed];
    if (quarters == 0) {
        yield_if_busy();
        return;
    }
    if (state_.take_repace() || repace_) {
        clock_ = RealtimeClock(std::max<std::uint64_t>(1, unit_ns_ * 4 / quarters));
        clock_.restart(state_.view().clock);
        repace_ = false;
    }
    const auto wait = clock_.settle(state_.view().clock);
    if (RealtimeClock::may_run_on(wait, false) && wall_clock::now() - last_yield_ < max_busy) {
        return;
    }
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    emscripten_sleep(wait_ms > 0 ? static_cast<unsigned>(wait_ms) : 0U);
    last_yield_ = wall_clock::now();
}

void WebReplay::clock_advanced(Machine& machine, const std::function<bool()>& stop_wanted) {
    if (keys_ != nullptr) {
        keys_->deliver_due(machine);
    }
    const std::uint64_t clock = machine.clock();
    const bool dead = probe_.player_dead && probe_.player_dead();
    const bool name = probe_.at_name_entry && probe_.at_name_entry();
    const bool death_began = dead && !was_dead_;
    const bool name_began = name && !was_name_;
    const bool tick = clock - previous_clock_ > Machine::idle_look_units;
    was_dead_ = dead;
    was_name_ = name;
    previous_clock_ = clock;
    state_.arrived(clock, probe_.score ? probe_.score() : 0);

    if (restart_) {
        machine.request_stop();  // the session starts the game again
        return;
    }
    if (const std::optional<std::uint64_t>& target = state_.seek_target()) {
        if (clock < *target) {
            yield_if_busy();
            return;
        }
        state_.seek_done();
    }
    if (state_.jump() != ReplayControlState::Jump::none) {
        const bool found = (state_.jump() == ReplayControlState::Jump::death && death_began) ||
                           (state_.jump() == ReplayControlState::Jump::name_entry && name_began) ||
                           state_.at_end();
        if (!found) {
            yield_if_busy();
            return;
        }
        state_.jump_done();
    }
    if (state_.step_pending()) {
        if (!tick) {
            return;  // on to the end of the next wait that is more than a look for a key
        }
        state_.step_taken();
    }
    // Paused, and at rest at the recording's end: the game is held here, the page drawing
    // and taking the controls meanwhile, until one of them moves it or the page ends it.
    bool held = false;
    while (state_.holding() && !restart_ && !stop_wanted()) {
        held = true;
        emscripten_sleep(pause_look_ms);
        last_yield_ = wall_clock::now();
    }
    if (restart_) {
        machine.request_stop();
        return;
    }
    if (held) {
        repace_ = true;
    }
    if (state_.seek_target() || state_.jump() != ReplayControlState::Jump::none ||
        state_.step_pending() || stop_wanted()) {
        return;
    }
    paced();
}

}  // namespace zemvo
