// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/replay_viewer.hpp"

#include <algorithm>

namespace zemvo {

// Plays the engine's game on a live front end by copying each of the engine's stops onto a mirror
// machine and then moving the mirror's clock. Each pass of the loop in run() serves one thing, in
// this order: a seek, a jump, a hold, or a stretch of play. The control state says which, and is
// told through show() where the game now stands. Play is paced from a pair of anchors, one on the
// mirror's clock and one on the game's, which are set again whenever the control state asks for
// it.
ReplayViewer::ReplayViewer(ReplayEngine& engine, Setup setup)
    : engine_(engine),
      setup_(setup),
      frame_units_(std::max<std::uint64_t>(
          1, 1000000000ULL / 60 / std::max<std::uint64_t>(setup.unit_ns, 1))),
      state_(setup.unit_ns, engine_.end_clock()) {}

bool ReplayViewer::control_key(std::uint8_t make, bool pressed) {
    return state_.control_key(make, pressed);
}

void ReplayViewer::seek_to_fraction(double fraction) { state_.seek_to_fraction(fraction); }

void ReplayViewer::anchor(const Machine& mirror) {
    anchor_viewer_ = mirror.clock();
    anchor_game_ = state_.view().clock;
}

std::uint64_t ReplayViewer::viewer_clock(std::uint64_t clock) const {
    // A game clock before the anchor counts as no distance, since the unsigned subtraction would
    // wrap.
    const std::uint64_t ahead = clock > anchor_game_ ? clock - anchor_game_ : 0;
    const std::uint32_t quarters = replay_speed_quarters[state_.view().speed];
    if (quarters == 0) {
        return anchor_viewer_;
    }
    // Speeds are in quarters, 4 being normal: at 8, a change 1332 game units past the anchor falls
    // 666 mirror units past it.
    return anchor_viewer_ + ahead * 4 / quarters;
}

void ReplayViewer::wait_until(Machine& mirror, std::uint64_t clock) {
    if (clock > mirror.clock()) {
        const std::uint64_t units = clock - mirror.clock();
        mirror.delay(static_cast<std::uint32_t>(std::min<std::uint64_t>(units, UINT32_MAX)));
    }
}

void ReplayViewer::speaker(Machine& mirror, bool sounding, std::uint16_t divisor) {
    // The divisor goes in before the speaker is switched on, so a tone starts at its own pitch.
    // The timer takes the low byte first: 1193 (0x04A9) goes out as 0xA9, then 0x04.
    if (sounding && mirror.timer_divisor() != divisor) {
        mirror.out(0x43, 0xB6);
        mirror.out(0x42, static_cast<std::uint8_t>(divisor & 0xFFU));
        mirror.out(0x42, static_cast<std::uint8_t>(divisor >> 8));
    }
    if (sounding != mirror.speaker_sounding()) {
        mirror.out(0x61, sounding ? 0x03 : 0x00);
    }
}

void ReplayViewer::show(Machine& mirror, const ReplayStop& stop, bool sound) {
    // Each cell is two bytes, character first: 0x20 then 0x02 makes the word 0x0220, a green
    // blank.
    for (std::size_t offset = 0; offset < page_bytes; offset += 2) {
        const auto cell = static_cast<CellOffset>(offset);
        mirror.video().set_cell(
            cell, static_cast<std::uint16_t>(stop.page[offset] | stop.page[offset + 1] << 8));
    }
    mirror.set_cursor_position(stop.cursor.row, stop.cursor.column);
    // Bit 5 of the start line (0x20) hides the cursor.
    mirror.set_cursor_shape(stop.cursor_visible ? 0x06 : 0x20, 0x07);
    state_.arrived(stop.clock, stop.game.score);
    if (setup_.status != nullptr) {
        // The sound is the front end's, switched by its mute chord: the game's copy of the
        // status keeps the mute it started with and would undo the chord a frame later.
        const bool muted = setup_.status->muted;
        *setup_.status = stop.game.status;
        setup_.status->muted = muted;
    }
    if (!sound) {
        // Away from normal speed the listed changes are dropped and the speaker is held silent, so
        // no tone hangs on from before.
        speaker(mirror, false, 0);
        return;
    }
    // At normal speed each change falls on the mirror at its own clock.
    for (const ReplayStop::Sound& change : stop.sounds) {
        wait_until(mirror, viewer_clock(change.clock));
        speaker(mirror, change.sounding, change.divisor);
    }
    speaker(mirror, stop.speaker_sounding, stop.timer_divisor);
}

int ReplayViewer::run(FrontEnd& front_end, std::ostream& messages) {
    Machine mirror(front_end, no_record_);
    mirror.install_key_handler([] {});
    const std::uint64_t end = state_.view().end;
    try {
        for (;;) {
            // Must come before any pacing: viewer_clock() scales the whole distance from the
            // anchor by the current speed. Without a new anchor, doubling the speed after 6000
            // units would put the present at 3000, and the game would run unpaced until it caught
            // up.
            if (state_.take_repace()) {
                anchor(mirror);
            }
            if (const std::optional<std::uint64_t> target = state_.seek_target()) {
                const ReplayStop& stop = engine_.seek(*target, setup_.run_budget_ns);
                // A seek cut short by its budget stays pending, so the next pass goes on with the
                // same target after the picture has been shown.
                if (stop.why != ReplayStop::Why::budget) {
                    state_.seek_done();
                }
                show(mirror, stop, false);
                mirror.delay(1);
                continue;
            }
            if (state_.jump() != ReplayControlState::Jump::none) {
                ReplayRun request;
                // The end of the recording bounds the search; reaching it finishes the jump even
                // if the event never came.
                request.target = end;
                request.until = state_.jump() == ReplayControlState::Jump::death
                                    ? ReplayRun::death
                                    : ReplayRun::name_entry;
                request.budget_ns = setup_.run_budget_ns;
                const ReplayStop& stop = engine_.run(request);
                if (stop.why != ReplayStop::Why::budget && stop.why != ReplayStop::Why::sounds) {
                    state_.jump_done();
                }
                show(mirror, stop, false);
                mirror.delay(1);
                continue;
            }
            if (state_.holding()) {
                mirror.delay(static_cast<std::uint32_t>(frame_units_));
                continue;
            }
            ReplayRun request;
            const ReplayView& view = state_.view();
            const std::uint32_t quarters = replay_speed_quarters[view.speed];
            const bool normal = state_.sound_on();
            if (state_.step_pending()) {
                request.until = ReplayRun::tick;
                request.target = end;
                state_.step_taken();
            } else if (quarters == 0) {
                // With no pace to keep, only the budget breaks up the run, so that the picture is
                // refreshed on the way.
                request.target = end;
                request.budget_ns = setup_.run_budget_ns;
            } else {
                // With the default 25000 ns unit a frame is 666 units, so quarters of 8 ask for
                // 1332 game units and quarters of 1 for 166.
                request.target =
                    view.clock + std::max<std::uint64_t>(1, frame_units_ * quarters / 4);
            }
            // The replay comes to rest at its last clock, and goes no further.
            request.target = std::max(std::min(request.target, end), view.clock + 1);
            const ReplayStop& stop = engine_.run(request);
            if (stop.why == ReplayStop::Why::ended) {
                break;
            }
            show(mirror, stop, normal);
            if (quarters == 0 || state_.view().paused) {
                mirror.delay(1);
            } else {
                // Waits for the clock actually reached, which may lie past the target, so the
                // overshoot does not build up into drift.
                wait_until(mirror, viewer_clock(stop.clock));
            }
        }
    } catch (const RunStopped&) {
    }
    // Reached both when the front end stops the run and when the game ends by itself.
    return engine_.finish(messages);
}

}  // namespace zemvo
