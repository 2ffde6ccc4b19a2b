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
    : unit_ns_(unit_ns), clock_(unit_ns), last_yield_(wall_clock::now()) {
    view_.replaying = end_clock > 0;
    view_.end = end_clock;
    view_.unit_ns = unit_ns;
    view_.speed = replay_normal_speed;
}

void WebReplay::begin(InputSchedule* keys, WebReplayProbe probe) {
    keys_ = keys;
    probe_ = std::move(probe);
    restart_ = false;
    previous_clock_ = 0;
    was_dead_ = false;
    was_name_ = false;
    repace_ = true;
}

bool WebReplay::sound_on() const {
    return !view_.replaying ||
           (!view_.paused && !view_.seeking && !step_ && view_.speed == replay_normal_speed);
}

void WebReplay::silence() { zemvo_page_speaker(0, 0, 0); }

bool WebReplay::control_key(std::uint8_t make, bool pressed) {
    if (!view_.replaying || !replay_command(make)) {
        return false;
    }
    if (!pressed) {
        return true;
    }
    const std::uint64_t ten_seconds = 10000000000ULL / std::max<std::uint64_t>(unit_ns_, 1);
    switch (*replay_command(make)) {
    case ReplayCommand::pause:
        view_.paused = !view_.paused;
        repace_ = true;
        break;
    case ReplayCommand::step:
        view_.paused = true;
        step_ = true;
        break;
    case ReplayCommand::faster:
        view_.speed = std::min(view_.speed + 1, replay_speed_count - 1);
        repace_ = true;
        break;
    case ReplayCommand::slower:
        view_.speed = std::max(view_.speed - 1, 0);
        repace_ = true;
        break;
    case ReplayCommand::back:
        seek(view_.clock > ten_seconds ? view_.clock - ten_seconds : 0);
        break;
    case ReplayCommand::on:
        seek(view_.clock + ten_seconds);
        break;
    case ReplayCommand::start:
        seek(0);
        break;
    case ReplayCommand::end:
        seek(view_.end);
        break;
    case ReplayCommand::next_death:
        jump_ = Jump::death;
        view_.seeking = true;
        break;
    case ReplayCommand::next_name:
        jump_ = Jump::name_entry;
        view_.seeking = true;
        break;
    }
    if (!sound_on()) {
        silence();
    }
    return true;
}

void WebReplay::seek(std::uint64_t target) {
    target = std::min(target, view_.end);
    seek_to_ = target;
    jump_ = Jump::none;
    step_ = false;
    view_.seeking = true;
    // Nothing of the game is kept on the way: back means from the start.
    restart_ = target <= view_.clock;
    silence();
}

void WebReplay::seek_to_fraction(double fraction) {
    if (!view_.replaying) {
        return;
    }
    seek(static_cast<std::uint64_t>(std::clamp(fraction, 0.0, 1.0) *
                                    static_cast<double>(view_.end)));
}

void WebReplay::yield_if_busy() {
    if (wall_clock::now() - last_yield_ >= max_busy) {
        emscripten_sleep(0);
        last_yield_ = wall_clock::now();
    }
}

void WebReplay::paced() {
    const std::uint32_t quarters = replay_speed_quarters[view_.speed];
    if (quarters == 0) {
        yield_if_busy();
        return;
    }
    if (repace_) {
        clock_ = RealtimeClock(std::max<std::uint64_t>(1, unit_ns_ * 4 / quarters));
        clock_.restart(view_.clock);
        repace_ = false;
    }
    const auto wait = clock_.settle(view_.clock);
    if (RealtimeClock::may_run_on(wait, false) && wall_clock::now() - last_yield_ < max_busy) {
        return;
    }
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    emscripten_sleep(wait_ms > 0 ? static_cast<unsigned>(wait_ms) : 0U);
    last_yield_ = wall_clock::now();
}

bool WebReplay::clock_advanced(Machine& machine) {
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
    view_.clock = clock;
    view_.score = probe_.score ? probe_.score() : 0;

    if (restart_) {
        machine.request_stop();  // the session starts the game again
        return true;
    }
    if (seek_to_) {
        if (clock < *seek_to_) {
            yield_if_busy();
            return true;
        }
        seek_to_.reset();
        view_.seeking = false;
        repace_ = true;
    }
    if (jump_ != Jump::none) {
        const bool found = (jump_ == Jump::death && death_began) ||
                           (jump_ == Jump::name_entry && name_began) || clock >= view_.end;
        if (!found) {
            yield_if_busy();
            return true;
        }
        jump_ = Jump::none;
        view_.seeking = false;
        repace_ = true;
    }
    if (clock >= view_.end) {
        view_.replaying = false;  // the keyboard plays on
        view_.paused = false;
        return false;
    }
    if (step_) {
        if (!tick) {
            return true;  // on to the end of the next wait that is more than a look for a key
        }
        step_ = false;
    }
    bool held = false;
    while (view_.paused && !step_ && !seek_to_ && jump_ == Jump::none && !restart_) {
        held = true;
        emscripten_sleep(pause_look_ms);  // the page draws and takes the controls meanwhile
        last_yield_ = wall_clock::now();
    }
    if (restart_) {
        machine.request_stop();
        return true;
    }
    if (held) {
        repace_ = true;
    }
    if (seek_to_ || jump_ != Jump::none || step_) {
        return true;
    }
    paced();
    return true;
}

}  // namespace zemvo
