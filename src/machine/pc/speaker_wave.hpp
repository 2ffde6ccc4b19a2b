// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker as samples: the machine's clock mapped to sample positions by the real length
// of a delay unit, and the timer's square wave while the gate is open.
#pragma once

#include <cstdint>

namespace zemvo {

inline constexpr std::uint32_t speaker_sample_rate_hz = 48000;
inline constexpr std::int16_t speaker_amplitude = 8000;

// The sample at which a clock count falls: clock x unit length x rate, rounded down.
std::uint64_t sample_at_clock(std::uint64_t clock, std::uint64_t unit_ns,
                              std::uint32_t sample_rate_hz);

// The square wave of the timer, starting in phase each time the gate opens, as the
// timer's counter is reloaded when its gate goes high.
class SpeakerWave {
public:
    explicit SpeakerWave(std::uint32_t sample_rate_hz) : rate_hz_(sample_rate_hz) {}
    void open(std::uint64_t at_sample, double tone_hz);
    void close() { open_ = false; }
    bool is_open() const { return open_; }
    std::int16_t sample(std::uint64_t index) const;

private:
    std::uint32_t rate_hz_;
    bool open_ = false;
    std::uint64_t opened_at_ = 0;
    double tone_hz_ = 0;
};

}  // namespace zemvo
