// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/pc/speaker_sound.hpp"

#include <algorithm>
#include <cmath>

namespace zemvo {

namespace {

// Turns gate events into 16-bit samples in one of two ways, fixed at construction: raw hands the
// events to wave_ and scales its output, soft plays back one precomputed period. In soft mode
// open() has tune() fill period_, then starts voice_, first moving a tone still sounding to
// fading_; close() just stamps a release time. sample() adds both voices through soft_value() and
// switches each off once its fade is over, so the indices must not go backwards.
constexpr std::size_t period_points = 4096;
constexpr double pi = 3.14159265358979323846;

}  // namespace

std::string_view speaker_model_name(SpeakerModel model) {
    return model == SpeakerModel::raw ? "raw" : "soft";
}

std::optional<SpeakerModel> speaker_model_named(std::string_view name) {
    if (name == "soft") {
        return SpeakerModel::soft;
    }
    if (name == "raw") {
        return SpeakerModel::raw;
    }
    return std::nullopt;
}

// A volume outside 0 to 100 is brought to the nearer end: 150 gives a gain of 1, -5 gives silence.
SpeakerSound::SpeakerSound(std::uint32_t sample_rate_hz, SpeakerSettings settings)
    : rate_hz_(sample_rate_hz),
      settings_(settings),
      gain_(std::clamp(settings.volume_percent, 0, 100) / 100.0),
      wave_(sample_rate_hz) {}

void SpeakerSound::tune(double tone_hz) {
    // The emptiness test matters for a first tone of 0 Hz, which equals the initial tuned_hz_
    // although no table exists yet.
    if (tone_hz == tuned_hz_ && !period_.empty()) {
        return;
    }
    tuned_hz_ = tone_hz;
    period_.assign(period_points, 0.0F);
    // The square's odd harmonics (4 / pi n of its amplitude), each through the low pass,
    // with the last few tapered (Lanczos) so that the cut leaves no ringing.
    const double highest = std::min(soft_highest_hz, rate_hz_ * 0.45);
    // At 48 kHz a 1000 Hz tone gives last = 4, so harmonics 1 and 3 are summed; a tone above 4600
    // Hz gives 0 and an all-zero table.
    const int last = tone_hz > 0 ? static_cast<int>(highest / tone_hz) : 0;
    std::vector<double> values(period_points, 0.0);
    for (int n = 1; n <= last; n += 2) {
        const double f = n * tone_hz;
        const double low_pass = 1.0 / std::sqrt(1.0 + (f / soft_corner_hz) * (f / soft_corner_hz));
        const double x = pi * n / (last + 1);
        const double taper = std::sin(x) / x;
        const double amplitude = 4.0 / (pi * n) * low_pass * taper;
        for (std::size_t i = 0; i < period_points; ++i) {
            values[i] +=
                amplitude * std::sin(2.0 * pi * n * static_cast<double>(i) / period_points);
        }
    }
    double peak = 0;
    for (const double v : values) {
        peak = std::max(peak, std::abs(v));
    }
    for (std::size_t i = 0; i < period_points; ++i) {
        period_[i] = static_cast<float>(peak > 0 ? values[i] / peak : 0.0);
    }
}

void SpeakerSound::open(std::uint64_t at_sample, double tone_hz) {
    if (settings_.model == SpeakerModel::raw) {
        wave_.open(at_sample, tone_hz);
        return;
    }
    tune(tone_hz);
    if (voice_.on) {
        fading_ = voice_;
        // A tone already released keeps its earlier time, so its fade goes on instead of starting
        // again. sample() reads released_at unchecked and relies on it being set here.
        if (!fading_.released_at) {
            fading_.released_at = at_sample;
        }
    }
    voice_ = Voice{true, at_sample, tone_hz, std::nullopt};
}

void SpeakerSound::close(std::uint64_t at_sample) {
    if (settings_.model == SpeakerModel::raw) {
        wave_.close();
        return;
    }
    if (voice_.on && !voice_.released_at) {
        voice_.released_at = at_sample;
    }
}

double SpeakerSound::soft_value(const Voice& voice, std::uint64_t index) {
    if (!voice.on || index < voice.start) {
        return 0;
    }
    double envelope = 1;
    if (voice.released_at && index >= *voice.released_at) {
        const auto since = static_cast<double>(index - *voice.released_at);
        // A straight line down: 48 samples after the release the tone is at half its level.
        envelope = 1.0 - since / soft_release_samples;
        if (envelope <= 0) {
            return 0;
        }
    }
    // The phase comes from the distance to the start, not from a running sum, so no error builds
    // up. At 48 kHz, a 1000 Hz tone one sample in gives at = 85.33, a third of the way from point
    // 85 to 86.
    const double cycles = static_cast<double>(index - voice.start) * voice.tone_hz / rate_hz_;
    const double at = (cycles - std::floor(cycles)) * period_points;
    const auto i = static_cast<std::size_t>(at) % period_points;
    const double part = at - std::floor(at);
    const double value = period_[i] + (period_[(i + 1) % period_points] - period_[i]) * part;
    return value * envelope;
}

std::int16_t SpeakerSound::sample(std::uint64_t index) {
    if (settings_.model == SpeakerModel::raw) {
        return static_cast<std::int16_t>(std::lround(wave_.sample(index) * gain_));
    }
    double value = soft_value(voice_, index);
    if (fading_.on) {
        value += soft_value(fading_, index);
        if (index >= *fading_.released_at + soft_release_samples) {
            fading_.on = false;
        }
    }
    if (voice_.on && voice_.released_at && index >= *voice_.released_at + soft_release_samples) {
        voice_.on = false;
    }
    const double scaled = std::clamp(value * gain_ * speaker_amplitude, -32767.0, 32767.0);
    return static_cast<std::int16_t>(std::lround(scaled));
}

}  // namespace zemvo
