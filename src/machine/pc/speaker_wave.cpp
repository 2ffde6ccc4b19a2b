// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/pc/speaker_wave.hpp"

#include <cmath>

namespace zemvo {

// Maps clock counts to sample positions and computes the square wave directly from a sample's
// distance to the last opening, so samples can be asked for in any order.
std::uint64_t sample_at_clock(std::uint64_t clock, std::uint64_t unit_ns,
                              std::uint32_t sample_rate_hz) {
    // At 48 kHz a 64-bit product would wrap after about 4.4 days of machine time.
    __extension__ using wide = unsigned __int128;
    return static_cast<std::uint64_t>(static_cast<wide>(clock) * unit_ns * sample_rate_hz /
                                      1000000000U);
}

void SpeakerWave::open(std::uint64_t at_sample, double tone_hz) {
    open_ = true;
    opened_at_ = at_sample;
    tone_hz_ = tone_hz;
}

std::int16_t SpeakerWave::sample(std::uint64_t index) const {
    if (!open_ || index < opened_at_) {
        return 0;
    }
    const double cycles = static_cast<double>(index - opened_at_) * tone_hz_ / rate_hz_;
    // For 1000 Hz at 48 kHz, offsets 0 to 23 are high and 24 to 47 low.
    return cycles - std::floor(cycles) < 0.5 ? speaker_amplitude
                                             : static_cast<std::int16_t>(-speaker_amplitude);
}

}  // namespace zemvo
