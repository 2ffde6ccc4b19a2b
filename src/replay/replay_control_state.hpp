// SPDX-License-Identifier: GPL-2.0-or-later
// What the replay's controls mean, for every player of a replay alike: the native viewer
// (which runs the game in the engine's processes) and the browser's (which runs it in the
// page and starts it again to go back). The keys and a click on the timeline change this
// state; the player reads from it what to do next (seek, jump to the next death or name
// entry, step, hold, play at a speed) and tells it where the game got to.
//
// The end of the recording is a pause at its last clock, not a way out: every control still
// works there, backward too, so a viewer is never left with only a reload or a restart.
// Nothing here runs or waits; it is plain state, so both players and the tests share it.
#pragma once

#include <cstdint>
#include <optional>

#include "replay/replay_controls.hpp"

namespace zemvo {

class ReplayControlState {
public:
    enum class Jump { none, death, name_entry };

    // `end_clock`: the recording's last key, where the replay comes to rest.
    ReplayControlState(std::uint64_t unit_ns, std::uint64_t end_clock);

    // A key of the PC keyboard (its set-1 make code) went down or up: true when it is a
    // control, which the player then keeps from the game, press and release.
    bool control_key(std::uint8_t make, bool pressed);
    // A click on the timeline at this fraction of its length.
    void seek_to_fraction(double fraction);

    const ReplayView& view() const { return view_; }

    // What the player is asked to do, in this order of precedence.
    const std::optional<std::uint64_t>& seek_target() const { return seek_to_; }
    Jump jump() const { return jump_; }
    bool step_pending() const { return step_; }
    // Paused with nothing asked for: the game stands.
    bool holding() const { return view_.paused && !step_ && !seek_to_ && jump_ == Jump::none; }
    // The speed or the pause changed, or the game was moved: the pace is to be taken again
    // from where the game stands. True once for each such change.
    bool take_repace();
    // The game's sound is heard: playing at 1x, no seek, no step.
    bool sound_on() const;

    // The game stands at `clock` with `score`: reached at each advance (the browser) or at
    // each stop of the engine (the native viewer). At the recording's end it pauses there.
    void arrived(std::uint64_t clock, std::uint16_t score);
    // The seek, the jump or the step asked for has been done.
    void seek_done();
    void jump_done();
    void step_taken();

    // The game has come to the recording's last clock (a recording without keys, once it
    // has shown its first moment).
    bool at_end() const { return begun_ && view_.clock >= view_.end; }
    // Ten seconds of game time in delay units.
    std::uint64_t ten_seconds_units() const { return ten_seconds_units_; }

private:
    void seek(std::uint64_t target);

    ReplayView view_;
    std::uint64_t ten_seconds_units_;
    std::optional<std::uint64_t> seek_to_;
    Jump jump_ = Jump::none;
    bool step_ = false;
    bool repace_ = true;
    bool begun_ = false;
};

}  // namespace zemvo
