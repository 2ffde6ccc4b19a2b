// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/replay/replay_viewer.hpp"

#include <algorithm>

#include "machine/pc/scan_codes.hpp"

namespace zemvo {

namespace {}  // namespace

// Plays a recording on a Machine of its own, the mirror, which the front end shows, while the
// engine runs the game. Key commands and position requests only set fields such as seek_to_, jump_
// and step_; the loop in run acts on them, a seek before a jump and both before a pause. What the
// engine stops at goes through show, which copies it to the mirror and moves view_.clock. An
// anchor pairs the two clocks so that waits follow the chosen speed. When the recording ends, or
// if it is empty, live_ turns the commands off.
ReplayViewer::ReplayViewer(ReplayEngine& engine, Setup setup)
    : engine_(engine),
      setup_(setup),
      frame_units_(std::max<std::uint64_t>(
          1, 1000000000ULL / 60 / std::max<std::uint64_t>(setup.unit_ns, 1))),
      ten_seconds_units_(10000000000ULL / std::max<std::uint64_t>(setup.unit_ns, 1)) {
    view_.replaying = engine_.end_clock() > 0;
    view_.end = engine_.end_clock();
    view_.unit_ns = setup.unit_ns;
    view_.speed = replay_normal_speed;
    live_ = !view_.replaying;
}

// True means the key is a command. Its release returns true as well but changes nothing, so a
// command acts on the press alone.
bool ReplayViewer::control_key(std::uint8_t make, bool pressed) {
    if (live_ || !replay_command(make)) {
        return false;
    }
    if (!pressed) {
        return true;
    }
    switch (*replay_command(make)) {
    case ReplayCommand::pause:
        view_.paused = !view_.paused;
        // The mirror's clock runs on during a pause while the game's stands still; without a new
        // anchor, play would skip its waits afterwards to make up the difference.
        reanchor_ = true;
        break;
    case ReplayCommand::step:
        view_.paused = true;
        step_ = true;
        reanchor_ = true;
        break;
    case ReplayCommand::faster:
        view_.speed = std::min(view_.speed + 1, replay_speed_count - 1);
        // The new speed would otherwise apply to all the time since the anchor: 4000 units played
        // at 4 quarters would count as 2000 at 8.
        reanchor_ = true;
        break;
    case ReplayCommand::slower:
        view_.speed = std::max(view_.speed - 1, 0);
        reanchor_ = true;
        break;
    case ReplayCommand::back:
        // Counted from view_.clock, which moves only when a stop is shown, so two presses before
        // that ask for the same place.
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
        // A pending seek is not cancelled: the loop finishes it first and searches from where it
        // ends. A later seek does cancel the jump.
        jump_ = Jump::death;
        break;
    case ReplayCommand::next_name:
        jump_ = Jump::name_entry;
        break;
    }
    return true;
}

void ReplayViewer::seek(std::uint64_t target) {
    seek_to_ = std::min(target, view_.end);
    jump_ = Jump::none;
    step_ = false;
    view_.seeking = true;
}

void ReplayViewer::seek_to_fraction(double fraction) {
    if (live_) {
        return;
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    seek(static_cast<std::uint64_t>(fraction * static_cast<double>(view_.end)));
}

// Called from the loop and not where reanchor_ is set, because after a seek view_.clock holds the
// new position only once show has run.
void ReplayViewer::anchor(const Machine& mirror) {
    anchor_viewer_ = mirror.clock();
    anchor_game_ = view_.clock;
    reanchor_ = false;
}

// The mirror's clock at which game time `clock` is due. With the anchor at mirror 1000 and game
// 5000, game 5800 at 8 quarters gives 1000 + 800 * 4 / 8 = 1400. Counting from the anchor keeps
// rounding from adding up. Zero quarters means no pacing: the anchor itself comes back, so
// wait_until has nothing to wait for.
std::uint64_t ReplayViewer::viewer_clock(std::uint64_t clock) const {
    const std::uint64_t ahead = clock > anchor_game_ ? clock - anchor_game_ : 0;
    const std::uint32_t quarters = replay_speed_quarters[view_.speed];
    if (quarters == 0) {
        return anchor_viewer_;
    }
    return anchor_viewer_ + ahead * 4 / quarters;
}

void ReplayViewer::wait_until(Machine& mirror, std::uint64_t clock) {
    if (clock > mirror.clock()) {
        const std::uint64_t units = clock - mirror.clock();
        mirror.delay(static_cast<std::uint32_t>(std::min<std::uint64_t>(units, UINT32_MAX)));
    }
}

// Writes only what differs from the mirror's state, so repeating a state costs nothing. The
// divisor goes in before the gate opens, low byte first as the control word sets it up, so a tone
// starts at its own pitch. When silent, the divisor is ignored.
void ReplayViewer::speaker(Machine& mirror, bool sounding, std::uint16_t divisor) {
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
    for (std::size_t offset = 0; offset < page_bytes; offset += 2) {
        const auto cell = static_cast<CellOffset>(offset);
        // Each cell is two bytes, low byte first: 41h then 07h makes 0741h.
        mirror.video().set_cell(
            cell, static_cast<std::uint16_t>(stop.page[offset] | stop.page[offset + 1] << 8));
    }
    mirror.set_cursor_position(stop.cursor.row, stop.cursor.column);
    mirror.set_cursor_shape(stop.cursor_visible ? 0x06 : 0x20, 0x07);
    view_.clock = stop.clock;
    view_.score = stop.game.score;
    if (setup_.status != nullptr) {
        // The sound is the front end's, switched by its mute chord: the game's copy of the
        // status keeps the mute it started with and would undo the chord a frame later.
        const bool muted = setup_.status->muted;
        *setup_.status = stop.game.status;
        setup_.status->muted = muted;
    }
    // Seeks, jumps, single steps and every speed but normal are silent; closing the speaker here
    // also ends a tone left on from normal play.
    if (!sound) {
        speaker(mirror, false, 0);
        return;
    }
    // At normal speed each change falls on the mirror at its own clock.
    for (const ReplayStop::Sound& change : stop.sounds) {
        wait_until(mirror, viewer_clock(change.clock));
        speaker(mirror, change.sounding, change.divisor);
    }
    // Brings the speaker to the state at the stop even when the list of changes is empty.
    speaker(mirror, stop.speaker_sounding, stop.timer_divisor);
}

int ReplayViewer::run(FrontEnd& front_end, std::ostream& messages) {
    Machine mirror(front_end, no_record_);
    mirror.install_key_handler([] {});
    // Once the recording is over, the keyboard's bytes go on to the game.
    mirror.set_delivery_tap([this](std::uint64_t, std::uint8_t byte) {
        if (live_ && setup_.keyboard_after_end) {
            live_keys_.push_back(byte);
        }
    });
    try {
        for (;;) {
            if (reanchor_) {
                anchor(mirror);
            }
            if (seek_to_) {
                const ReplayStop& stop = engine_.seek(*seek_to_, setup_.run_budget_ns);
                // A stop for the budget is only a part of the way: seek_to_ stays set, the partial
                // picture is shown and the next pass goes on.
                if (stop.why != ReplayStop::Why::budget) {
                    seek_to_.reset();
                    view_.seeking = false;
                    reanchor_ = true;
                }
                show(mirror, stop, false);
                mirror.delay(1);
                continue;
            }
            if (jump_ != Jump::none) {
                ReplayRun request;
                request.target = view_.end;
                request.until = jump_ == Jump::death ? ReplayRun::death : ReplayRun::name_entry;
                request.budget_ns = setup_.run_budget_ns;
                view_.seeking = true;
                const ReplayStop& stop = engine_.run(request);
                // Neither a spent budget nor a stop for sounds ends the search. Any other reason
                // does, including reaching the end without a match.
                if (stop.why != ReplayStop::Why::budget && stop.why != ReplayStop::Why::sounds) {
                    jump_ = Jump::none;
                    view_.seeking = false;
                    reanchor_ = true;
                }
                show(mirror, stop, false);
                mirror.delay(1);
                continue;
            }
            if (view_.paused && !step_) {
                mirror.delay(static_cast<std::uint32_t>(frame_units_));
                continue;
            }
            ReplayRun request;
            const std::uint32_t quarters = replay_speed_quarters[view_.speed];
            const bool normal = !step_ && !view_.paused && view_.speed == replay_normal_speed;
            // A step runs to the game's next tick however far off it is, and is used up here, so
            // the next pass finds the view paused again.
            if (step_) {
                request.target = UINT64_MAX;
                request.until = ReplayRun::tick;
                step_ = false;
            } else if (quarters == 0) {
                // Without pacing the run heads straight for the end, and the budget cuts it into
                // pieces with a picture after each.
                request.target = view_.end;
                request.budget_ns = setup_.run_budget_ns;
            } else {
                // One frame's worth of game time: with 666 units to a frame, 8 quarters give 1332.
                // The minimum of 1 keeps a slow speed from rounding down to no progress.
                request.target =
                    view_.clock + std::max<std::uint64_t>(1, frame_units_ * quarters / 4);
            }
            if (live_) {
                request.target = std::max(request.target, view_.clock + 1);
                // Hands over the keys gathered since the last live run, leaving the queue empty so
                // that none is delivered twice.
                request.live_keys.swap(live_keys_);
                live_keys_.clear();
            } else if (request.target > view_.end && quarters == 0) {
                request.target = std::max(view_.end, view_.clock + 1);
            }
            const ReplayStop& stop = engine_.run(request);
            if (stop.why == ReplayStop::Why::ended) {
                break;
            }
            show(mirror, stop, normal);
            if (!live_ && stop.clock >= view_.end) {
                // The recording is over: the keyboard plays on, at the game's own pace.
                live_ = true;
                view_.replaying = false;
                // Pause and speed must be reset here, since control_key refuses every command once
                // live_ is set and nothing could undo them.
                view_.paused = false;
                view_.speed = replay_normal_speed;
                reanchor_ = true;
            }
            if (quarters == 0 || view_.paused) {
                mirror.delay(1);
            } else {
                wait_until(mirror, viewer_clock(stop.clock));
            }
        }
    } catch (const RunStopped&) {
    }
    // Reached both when the game ends and when RunStopped breaks off the loop, so finish runs
    // either way and its value is the result.
    return engine_.finish(messages);
}

}  // namespace zemvo
