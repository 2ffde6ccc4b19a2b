// SPDX-License-Identifier: GPL-2.0-or-later
// The viewer of a replay: it plays the engine's game back on a live front end, at a chosen
// speed, paused, a tick at a time, or from another point of the timeline.
//
// The front end is the ordinary one: the viewer hands it a machine of its own (a mirror) and
// runs that machine's clock as the game would, a display frame of delay units at a time, so
// the front end holds it to the wall clock, takes its events and shows its page as in live
// play. The mirror's clock is the viewer's own time; the game's clock moves by it times the
// speed. At normal speed the two move in step from the start, and the speaker's changes
// fall on the mirror at the very clocks the game made them. What the controls mean is
// `ReplayControlState`'s, shared with the browser: once the recording's keys are all played
// the replay rests paused at its last clock, every control still working, and no key of
// the keyboard ever reaches its game.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

#include "frontends/shared/live_status.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/memory_store.hpp"
#include "replay/replay_control_state.hpp"
#include "replay/replay_controls.hpp"
#include "replay/replay_engine.hpp"

namespace zemvo {

class ReplayViewer final : public ReplayControls {
public:
    using wall_clock = std::chrono::steady_clock;

    struct Setup {
        std::uint64_t unit_ns = 25000;
        // Where the front end reads the session's status: the game's, as the engine saw it.
        LiveStatus* status = nullptr;
        // How long a run of the engine may take before the picture is shown again (at the
        // fastest speed, and while seeking), in nanoseconds.
        std::uint64_t run_budget_ns = 15000000;
    };

    ReplayViewer(ReplayEngine& engine, Setup setup);

    // Shows the replay on `front_end` until the front end stops it; returns the game's exit
    // status, what it said going to `messages`.
    int run(FrontEnd& front_end, std::ostream& messages);

    bool control_key(std::uint8_t make, bool pressed) override;
    void seek_to_fraction(double fraction) override;
    const ReplayView& view() const override { return state_.view(); }

    // The viewer's own time, a display frame in delay units.
    std::uint64_t frame_units() const { return frame_units_; }

private:
    void show(Machine& mirror, const ReplayStop& stop, bool sound);
    void anchor(const Machine& mirror);
    // The mirror's clock at which the game's clock `clock` falls, at the current speed.
    std::uint64_t viewer_clock(std::uint64_t clock) const;
    void wait_until(Machine& mirror, std::uint64_t viewer_clock);
    void speaker(Machine& mirror, bool sounding, std::uint16_t divisor);

    ReplayEngine& engine_;
    Setup setup_;
    std::uint64_t frame_units_;
    ReplayControlState state_;
    NoBlockStore no_record_;

    std::uint64_t anchor_viewer_ = 0;
    std::uint64_t anchor_game_ = 0;
};

}  // namespace zemvo
