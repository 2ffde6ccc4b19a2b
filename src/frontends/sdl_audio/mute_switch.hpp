// SPDX-License-Identifier: GPL-2.0-or-later
// The mute chord's switch between the machine's speaker and the sound card: the gate changes
// pass while the sound is on and stop while it is off, and a switch takes effect at once --
// a beep sounding when the sound goes off stops there, and one sounding when it comes back
// is heard from there on, with its pitch and its end where the game puts them. A run started
// muted opens no device until the sound is first turned on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "frontends/sdl_audio/speaker_audio.hpp"

namespace zemvo {

class MuteSwitch {
public:
    using wall_clock = SpeakerAudio::wall_clock;
    // Opens the device the first time the sound is turned on; null when there is none.
    using Opener = std::function<SpeakerAudio*()>;

    MuteSwitch(SpeakerAudio* audio, bool muted, Opener open_later = {})
        : audio_(audio), muted_(muted), open_later_(std::move(open_later)) {}

    // As SpeakerAudio::gate, while the sound is on.
    void gate(std::uint64_t clock, wall_clock::time_point due, bool sounding, double tone_hz);
    // The chord: off if on, on if off, at the machine's clock `clock` (due at `due`). Returns
    // whether the sound is off now.
    bool toggle(std::uint64_t clock, wall_clock::time_point due);

    bool muted() const { return muted_; }
    SpeakerAudio* audio() const { return audio_; }

private:
    SpeakerAudio* audio_;
    bool muted_;
    Opener open_later_;
    bool sounding_ = false;
    double tone_hz_ = 0;
};

}  // namespace zemvo
