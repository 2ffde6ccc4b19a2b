// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker as a sound file: what a headless run heard, sample for sample.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/pc/speaker_sound.hpp"
#include "machine/pc/speaker_wave.hpp"

namespace zemvo {

// The speaker written to a mono 16-bit PCM WAV file as the run goes, so no gate change is
// lost and every beep lasts its exact number of samples.
class WavWriter {
public:
    // Throws std::runtime_error when the file cannot be created. The speaker sounds as
    // `sound` says: the exact square at full volume unless asked otherwise.
    WavWriter(const std::string& path, std::uint64_t unit_ns,
              SpeakerSettings sound = {SpeakerModel::raw, 100});
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void gate(std::uint64_t clock, bool sounding, double tone_hz);
    // Writes the samples up to `clock` and completes the header. False on a write error.
    bool finish(std::uint64_t clock);

private:
    void write_until(std::uint64_t sample);

    std::FILE* file_ = nullptr;
    std::uint64_t unit_ns_;
    SpeakerSound wave_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace zemvo
