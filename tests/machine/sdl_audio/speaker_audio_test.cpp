// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker heard through SDL's disk audio driver: gate changes played in real time, as a
// front end makes them, and the samples that reach the "card" read back from its file.
#include "machine/sdl_audio/speaker_audio.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/pc/machine.hpp"
#include "machine/pc/realtime_clock.hpp"
#include "machine/pc/speaker_wave.hpp"

namespace zemvo {
namespace {

constexpr double beep_tone_hz = timer_hz / 5000;  // the divisor the start-up programs

struct Beep {
    std::uint64_t open_clock = 0;
    std::uint64_t close_clock = 0;
};

struct Heard {
    std::vector<std::int16_t> samples;
    SpeakerAudio::Stats stats;
    std::uint32_t rate_hz = 0;
    std::chrono::microseconds latency{};
};

// Plays the beeps on a real-time clock of `unit_ns` and returns what the disk driver wrote.
Heard play(std::uint64_t unit_ns, const std::vector<Beep>& beeps, std::uint64_t end_clock) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("zemvo-audio-" + std::to_string(getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    Heard heard;
    {
        std::string error;
        auto audio = SpeakerAudio::open(unit_ns, error);
        if (!audio) {
            ADD_FAILURE() << "the disk driver did not open: " << error;
            return heard;
        }
        heard.rate_hz = audio->sample_rate_hz();
        heard.latency = audio->latency();
        RealtimeClock clock(unit_ns);
        for (const Beep& beep : beeps) {
            clock.catch_up(beep.open_clock);
            audio->gate(beep.open_clock, clock.deadline(beep.open_clock), true, beep_tone_hz);
            clock.catch_up(beep.close_clock);
            audio->gate(beep.close_clock, clock.deadline(beep.close_clock), false, beep_tone_hz);
        }
        clock.catch_up(end_clock);
        std::this_thread::sleep_for(heard.latency * 3);  // let the last change reach the card
        heard.stats = audio->stats();
    }
    std::ifstream file(path, std::ios::binary);
    std::int16_t sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        heard.samples.push_back(sample);
    }
    std::filesystem::remove(path);
    return heard;
}

// Stretches of sound: [first, end) of each run of samples that are not silent.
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

std::uint64_t samples_between(std::uint64_t from, std::uint64_t to, std::uint64_t unit_ns) {
    return sample_at_clock(to, unit_ns, speaker_sample_rate_hz) -
           sample_at_clock(from, unit_ns, speaker_sample_rate_hz);
}

// The tone of a run, from the spacing of its first and last sign changes.
double tone_of(const std::vector<std::int16_t>& samples, const Run& run, std::uint32_t rate_hz) {
    std::vector<std::size_t> flips;
    for (std::size_t i = run.first + 1; i < run.end; ++i) {
        if ((samples[i] > 0) != (samples[i - 1] > 0)) {
            flips.push_back(i);
        }
    }
    if (flips.size() < 2) {
        return 0;
    }
    const double half_period =
        static_cast<double>(flips.back() - flips.front()) / static_cast<double>(flips.size() - 1);
    return rate_hz / (2 * half_period);
}

TEST(SpeakerAudio, EveryBeepKeepsItsSamplesAndTwoInARowStaySeparate) {
    constexpr std::uint64_t unit_ns = 25000;
    // A lone beep, two beeps in a row (the second opens at the clock the first closes), and
    // a later lone beep.
    const std::vector<Beep> beeps{{4000, 4250}, {14000, 14250}, {14250, 14500}, {30000, 30250}};
    const Heard heard = play(unit_ns, beeps, 36000);
    ASSERT_EQ(heard.rate_hz, speaker_sample_rate_hz);
    EXPECT_EQ(heard.stats.late_changes, 0U);
    EXPECT_EQ(heard.stats.dropped_changes, 0U);
    EXPECT_LT(heard.latency, std::chrono::milliseconds(40));

    const auto runs = runs_of_sound(heard.samples);
    ASSERT_EQ(runs.size(), 3U);
    // Each run is the timer's wave, restarted in phase at every opening: the pair of beeps
    // shows as a restart exactly 300 samples in, not as one longer tone.
    const std::vector<std::vector<Beep>> run_beeps{{beeps[0]}, {beeps[1], beeps[2]}, {beeps[3]}};
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::vector<std::int16_t> expected;
        for (const Beep& beep : run_beeps[r]) {
            SpeakerWave wave(speaker_sample_rate_hz);
            wave.open(0, beep_tone_hz);
            const auto length = samples_between(beep.open_clock, beep.close_clock, unit_ns);
            EXPECT_EQ(length, 300U);
            for (std::uint64_t i = 0; i < length; ++i) {
                expected.push_back(wave.sample(i));
            }
        }
        const std::vector<std::int16_t> got(
            heard.samples.begin() + static_cast<long>(runs[r].first),
            heard.samples.begin() + static_cast<long>(runs[r].end));
        EXPECT_EQ(got, expected) << "run " << r;
    }
}

TEST(SpeakerAudio, TheToneIsTheTimersDivisorOf5000) {
    // A long unit makes a long beep, so its pitch can be measured to a few hundredths of a
    // percent: 250 units of 1 ms are 12000 samples, some 60 periods.
    constexpr std::uint64_t unit_ns = 1000000;
    const Heard heard = play(unit_ns, {{100, 350}}, 420);
    const auto runs = runs_of_sound(heard.samples);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_NEAR(static_cast<double>(runs[0].end - runs[0].first), 12000.0, 1.0);
    const double tone_hz = tone_of(heard.samples, runs[0], heard.rate_hz);
    EXPECT_NEAR(tone_hz, 238.64, 238.64 * 0.005);
}

TEST(SpeakerAudio, ABeepLasts250UnitsToTheSampleAtEveryUnitLength) {
    struct Case {
        std::uint64_t unit_ns;
        std::uint64_t open_clock;
    };
    // Lengths that fall between samples too (33 us and 7.5 us), so rounding shows.
    const Case cases[] = {{25000, 3000}, {33000, 2001}, {7500, 9999}, {100000, 501}};
    for (const Case& c : cases) {
        const Heard heard = play(c.unit_ns, {{c.open_clock, c.open_clock + 250}},
                                 c.open_clock + 250 + 20000000 / c.unit_ns * 5);
        const auto runs = runs_of_sound(heard.samples);
        ASSERT_EQ(runs.size(), 1U) << "unit " << c.unit_ns << " ns";
        const double exact = 250.0 * static_cast<double>(c.unit_ns) * speaker_sample_rate_hz / 1e9;
        EXPECT_NEAR(static_cast<double>(runs[0].end - runs[0].first), exact, 1.0)
            << "unit " << c.unit_ns << " ns";
        EXPECT_EQ(heard.stats.late_changes, 0U);
    }
}

TEST(SpeakerAudio, NoDeviceMeansNoSpeakerAndAReason) {
    setenv("SDL_AUDIODRIVER", "zemvo-no-such-driver", 1);
    std::string error;
    const auto audio = SpeakerAudio::open(25000, error);
    EXPECT_EQ(audio, nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zemvo
