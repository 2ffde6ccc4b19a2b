// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl_audio/mute_switch.hpp"

namespace zemvo {

void MuteSwitch::gate(std::uint64_t clock, wall_clock::time_point due, bool sounding,
                      double tone_hz) {
    // Kept while muted too, so that toggle can take up a beep already sounding, at its pitch.
    sounding_ = sounding;
    tone_hz_ = tone_hz;
    if (!muted_ && audio_ != nullptr) {
        audio_->gate(clock, due, sounding, tone_hz);
    }
}

bool MuteSwitch::toggle(std::uint64_t clock, wall_clock::time_point due) {
    muted_ = !muted_;
    if (!muted_ && audio_ == nullptr && open_later_) {
        audio_ = open_later_();
        open_later_ = {};  // tried once: a missing device is told once
    }
    // Between beeps nothing is sent. During one, muting sends a closing and unmuting an opening,
    // at `clock` rather than at the beep's start.
    if (audio_ != nullptr && sounding_) {
        audio_->gate(clock, due, !muted_, tone_hz_);
    }
    return muted_;
}

}  // namespace zemvo
