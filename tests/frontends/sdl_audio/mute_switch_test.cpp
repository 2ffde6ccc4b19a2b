// SPDX-License-Identifier: GPL-2.0-or-later
// The mute chord's switch heard through SDL's disk audio driver: a beep cut off and taken up
// again at the clocks of the switches, to the sample.
#include "frontends/sdl_audio/mute_switch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "machine/pc/machine.hpp"
#include "machine/pc/realtime_clock.hpp"
#include "machine/pc/speaker_wave.hpp"

namespace zemvo {
namespace {

constexpr double beep_tone_hz = timer_hz / 5000;

struct Run {
    std::size_t first = 0;
    std::size_t end = 0;
};

std::vector<Run> runs_of_sound(const std::vector<std::int16_t>& samples) {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) {
            continue;
        }
        if (runs.empty() || runs.back().end != i) {
            runs.push_back(Run{i, i});
        }
        runs.back().end = i + 1;
    }
    return runs;
}

// One long beep from clock 100 to 1100 at 1 ms a unit, the chord at `switches`; the samples
// the card got. `muted`: the run starts muted, its device opened at the first switch.
std::vector<std::int16_t> heard(const std::vector<std::uint64_t>& switches, bool muted,
                                int* opened = nullptr) {
    constexpr std::uint64_t unit_ns = 1000000;
    const auto path = std::filesystem::temp_directory_path() /
                      ("zemvo-mute-" + std::to_string(getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    {
        std::unique_ptr<SpeakerAudio> audio;
        std::string error;
        const auto open = [&]() -> SpeakerAudio* {
            audio = SpeakerAudio::open(unit_ns, error);
            if (opened != nullptr) {
                ++*opened;
            }
            return audio.get();
        };
        if (!muted) {
            open();
        }
        MuteSwitch speaker(audio.get(), muted, open);
        RealtimeClock clock(unit_ns);
        clock.catch_up(100);
        speaker.gate(100, clock.deadline(100), true, beep_tone_hz);
        for (const std::uint64_t at : switches) {
            clock.catch_up(at);
            speaker.toggle(at, clock.deadline(at));
        }
        clock.catch_up(1100);
        speaker.gate(1100, clock.deadline(1100), false, beep_tone_hz);
        clock.catch_up(1200);
        if (speaker.audio() != nullptr) {
            std::this_thread::sleep_for(speaker.audio()->latency() * 3);
        }
    }
    std::vector<std::int16_t> samples;
    std::ifstream file(path, std::ios::binary);
    std::int16_t sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        samples.push_back(sample);
    }
    std::filesystem::remove(path);
    return samples;
}

constexpr double samples_per_unit = speaker_sample_rate_hz / 1000.0;

TEST(MuteSwitch, TheSoundStopsAndComesBackAtTheClockOfEachSwitch) {
    const auto runs = runs_of_sound(heard({400, 700}, false));
    ASSERT_EQ(runs.size(), 2U);
    // Off: cut at the switch's clock, to the sample.
    EXPECT_NEAR(static_cast<double>(runs[0].end - runs[0].first), 300 * samples_per_unit, 1.0);
    // On: the tone is taken up as an opening of the gate is, placed afresh against the sound
    // card's clock (SpeakerAudio), so within a few tens of milliseconds of its clock (more
    // on a loaded machine, where the disk driver's card runs unevenly); a switch that came
    // back a whole unit stretch late or early would still be far outside.
    // The card gets no samples while the speaker rests in the silence, so the file's gap is
    // at most the silence's.
    constexpr double card_drift = 0.08 * speaker_sample_rate_hz;
    EXPECT_LE(static_cast<double>(runs[1].first - runs[0].end),
              300 * samples_per_unit + card_drift);
    EXPECT_NEAR(static_cast<double>(runs[1].end - runs[1].first), 400 * samples_per_unit,
                card_drift);
}

TEST(MuteSwitch, StartedMutedItOpensTheDeviceOnlyWhenTheSoundIsTurnedOn) {
    int opened = 0;
    const auto runs = runs_of_sound(heard({600}, true, &opened));
    EXPECT_EQ(opened, 1);
    // The beep that was sounding is heard from the switch to its end.
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_NEAR(static_cast<double>(runs[0].end - runs[0].first), 500 * samples_per_unit,
                0.04 * speaker_sample_rate_hz);
    opened = 0;
    EXPECT_TRUE(runs_of_sound(heard({}, true, &opened)).empty());
    EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace zemvo
