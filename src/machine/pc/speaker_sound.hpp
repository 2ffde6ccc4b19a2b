// SPDX-License-Identifier: GPL-2.0-or-later
// What a listener hears of the speaker: the timer's exact square wave, or the tone a small
// cone in a PC's case makes of it. The cone cannot follow the square's edges: it gives the
// fundamental and the first few odd harmonics, ever weaker, and nothing high enough to
// click or to alias against the sound card's rate. Either at a volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "machine/pc/speaker_wave.hpp"

namespace zemvo {

enum class SpeakerModel { soft, raw };

std::string_view speaker_model_name(SpeakerModel model);
std::optional<SpeakerModel> speaker_model_named(std::string_view name);

struct SpeakerSettings {
    SpeakerModel model = SpeakerModel::soft;
    int volume_percent = 100;  // 100: the square's full amplitude, speaker_amplitude
};

// The speaker's samples, asked for in order of their index.
class SpeakerSound {
public:
    SpeakerSound(std::uint32_t sample_rate_hz, SpeakerSettings settings);

    // The gate opened at `at_sample`: the tone starts in phase, as the timer is reloaded.
    void open(std::uint64_t at_sample, double tone_hz);
    // The gate closed at `at_sample`. The cone's tone dies away within soft_release_samples.
    void close(std::uint64_t at_sample);
    std::int16_t sample(std::uint64_t index);

    // The soft tone: harmonics up to this, each weakened as by a first-order low pass at
    // soft_corner_hz.
    static constexpr double soft_highest_hz = 4600;
    static constexpr double soft_corner_hz = 2500;
    // 2 ms at 48 kHz: the cone's swing dies away over it instead of stopping with a click.
    static constexpr std::uint32_t soft_release_samples = 96;

private:
    struct Voice {
        bool on = false;
        std::uint64_t start = 0;  // the sample of its phase 0
        double tone_hz = 0;
        std::optional<std::uint64_t> released_at;  // the gate closed, the tone dying away
    };
    double soft_value(const Voice& voice, std::uint64_t index);
    void tune(double tone_hz);

    std::uint32_t rate_hz_;
    SpeakerSettings settings_;
    double gain_;  // the volume, of the full amplitude
    SpeakerWave wave_;
    Voice voice_;
    Voice fading_;  // a tone cut short by a new opening, dying away under it
    // One period of the soft tone, peak 1, for tuned_hz_.
    std::vector<float> period_;
    double tuned_hz_ = 0;
};

}  // namespace zemvo
