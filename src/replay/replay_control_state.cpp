// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/replay_control_state.hpp"

#include <algorithm>

namespace zemvo {

// Keeps what the controls ask of a replay as pending requests, next to a view for display. Key
// presses and timeline clicks set a seek, a jump or a step; the player polls these, moves the
// game, then answers with arrived() and seek_done(), jump_done() or step_taken(). A change of
// speed or pause by key, and a finished seek or jump, raise a flag that take_repace() hands over
// once. Ten seconds are held in delay units: at 25000 ns a unit that is 400000, and a unit of 0
// counts as 1 to keep the division defined.
ReplayControlState::ReplayControlState(std::uint64_t unit_ns, std::uint64_t end_clock)
    : ten_seconds_units_(10000000000ULL / std::max<std::uint64_t>(unit_ns, 1)) {
    view_.replaying = true;
    view_.end = end_clock;
    view_.unit_ns = unit_ns;
    view_.speed = replay_normal_speed;
}

bool ReplayControlState::control_key(std::uint8_t make, bool pressed) {
    const std::optional<ReplayCommand> command = replay_command(make);
    if (!command) {
        return false;
    }
    if (!pressed) {
        return true;
    }
    // At rest at the end nothing lies ahead: going on, a step and the jumps forward find
    // nothing to play, and the pause stays.
    const bool resting_at_end = at_end() && !seek_to_ && jump_ == Jump::none;
    switch (*command) {
    case ReplayCommand::pause:
        view_.paused = resting_at_end || !view_.paused;
        repace_ = true;
        break;
    case ReplayCommand::step:
        if (!resting_at_end) {
            view_.paused = true;
            step_ = true;
            repace_ = true;
        }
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
        // Clocks are unsigned, so one within ten seconds of the start goes to 0 instead of
        // wrapping: with 400000 units for ten seconds, 300000 becomes 0.
        seek(view_.clock > ten_seconds_units_ ? view_.clock - ten_seconds_units_ : 0);
        break;
    case ReplayCommand::on:
        seek(view_.clock + ten_seconds_units_);
        break;
    case ReplayCommand::start:
        seek(0);
        break;
    case ReplayCommand::end:
        seek(view_.end);
        break;
    case ReplayCommand::next_death:
    case ReplayCommand::next_name:
        if (!resting_at_end) {
            jump_ = *command == ReplayCommand::next_death ? Jump::death : Jump::name_entry;
            view_.seeking = true;
        }
        break;
    }
    return true;
}

void ReplayControlState::seek(std::uint64_t target) {
    target = std::min(target, view_.end);
    step_ = false;
    // Where the game stands already (at the end, it stands at the first advance at or past
    // the last key, which is where a seek to it lands).
    const bool there = target == view_.clock || (target == view_.end && at_end());
    // Dropped only with nothing pending: while a seek or a jump is under way, a seek to the
    // present clock has to replace it.
    if (!seek_to_ && jump_ == Jump::none && there) {
        return;
    }
    seek_to_ = target;
    jump_ = Jump::none;
    view_.seeking = true;
}

void ReplayControlState::seek_to_fraction(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    seek(static_cast<std::uint64_t>(fraction * static_cast<double>(view_.end)));
}

bool ReplayControlState::take_repace() {
    const bool repace = repace_;
    repace_ = false;
    return repace;
}

bool ReplayControlState::sound_on() const {
    return !view_.paused && !view_.seeking && !step_ && view_.speed == replay_normal_speed;
}

void ReplayControlState::arrived(std::uint64_t clock, std::uint16_t score) {
    begun_ = true;
    view_.clock = clock;
    view_.score = score;
    if (at_end()) {
        view_.paused = true;
        step_ = false;
    }
}

void ReplayControlState::seek_done() {
    seek_to_.reset();
    // A jump asked for during the seek is still to come, so the view goes on showing a seek until
    // jump_done().
    view_.seeking = jump_ != Jump::none;
    repace_ = true;
}

void ReplayControlState::jump_done() {
    jump_ = Jump::none;
    view_.seeking = seek_to_.has_value();
    repace_ = true;
}

void ReplayControlState::step_taken() { step_ = false; }

}  // namespace zemvo
