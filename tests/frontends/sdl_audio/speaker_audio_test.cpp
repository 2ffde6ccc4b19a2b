// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker heard through SDL's disk audio driver: gate changes played in real time, as a
// front end makes them, and the samples that reach the "card" read back from its file.
#include "frontends/sdl_audio/speaker_audio.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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
#include "machine/pc/speaker_sound.hpp"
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
// The speaker is the raw square unless `sound` says otherwise.
Heard play(std::uint64_t unit_ns, const std::vector<Beep>& beeps, std::uint64_t end_clock,
           SpeakerSettings sound = {SpeakerModel::raw, 100}) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("zemvo-audio-" + std::to_string(getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    Heard heard;
    {
        std::string error;
        auto audio = SpeakerAudio::open(unit_ns, error, sound);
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
struct Sound {
    std::size_t first = 0;
    std::size_t end = 0;
};

std::vector<Sound> runs_of_sound(const std::vector<std::int16_t>& samples) {
    std::vector<Sound> runs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) {
            continue;
        }
        if (runs.empty() || runs.back().end != i) {
            runs.push_back(Sound{i, i});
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
double tone_of(const std::vector<std::int16_t>& samples, const Sound& run, std::uint32_t rate_hz) {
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
    // Through the silences (250 and 387 ms) the audio thread rested: the card got no samples
    // for them, only the silence before the rest and the lead before the next beep; each
    // beep came in time for its first sample, a lead after the wake-up.
    EXPECT_GE(heard.stats.rests, 3U);
    EXPECT_EQ(heard.stats.max_opening_late.count(), 0);
    constexpr std::size_t longest_heard_silence = speaker_sample_rate_hz / 10;  // 100 ms
    for (std::size_t r = 1; r < runs.size(); ++r) {
        EXPECT_LT(runs[r].first - runs[r - 1].end, longest_heard_silence) << "before run " << r;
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

// The strength of the frequency `hz` in a stretch of samples (a Hann window over it, so that
// a strong neighbour does not leak into a weak one), as an amplitude.
double strength(const std::vector<std::int16_t>& samples, const Sound& run, double hz,
                std::uint32_t rate_hz) {
    constexpr double pi = 3.14159265358979323846;
    const auto n = static_cast<double>(run.end - run.first);
    double re = 0;
    double im = 0;
    for (std::size_t i = run.first; i < run.end; ++i) {
        const auto k = static_cast<double>(i - run.first);
        const double window = 0.5 - 0.5 * std::cos(2 * pi * k / (n - 1));
        const double phase = 2 * pi * hz * k / rate_hz;
        re += samples[i] * window * std::cos(phase);
        im -= samples[i] * window * std::sin(phase);
    }
    return std::hypot(re, im) * 4 / n;
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

// The soft cone against today's square wave, both heard through the card: the same pitch,
// the same length, and far less of everything above 5 kHz -- the harmonics that click and
// the ones folded back below the card's half rate.
TEST(SpeakerAudio, TheSoftConeKeepsThePitchAndLosesTheHighHarmonics) {
    constexpr std::uint64_t unit_ns = 1000000;  // a beep of 12000 samples, some 60 periods
    const Heard soft = play(unit_ns, {{100, 350}}, 420, {SpeakerModel::soft, 100});
    const Heard square = play(unit_ns, {{100, 350}}, 420, {SpeakerModel::raw, 100});
    // The soft tone passes through zero on its way, so its sound is from its first sample
    // that is not silent to its last.
    auto runs = runs_of_sound(soft.samples);
    ASSERT_FALSE(runs.empty());
    const std::vector<Sound> soft_runs{Sound{runs.front().first, runs.back().end}};
    const auto square_runs = runs_of_sound(square.samples);
    ASSERT_EQ(square_runs.size(), 1U);
    // The tone starts at its sample (its first value is the wave's zero, so the second
    // sounds) and dies away within 2 ms of the gate's closing.
    const auto soft_length = static_cast<double>(soft_runs[0].end - soft_runs[0].first);
    EXPECT_GE(soft_length, 12000.0 - 2);
    EXPECT_LE(soft_length, 12000.0 + SpeakerSound::soft_release_samples);

    // The fundamental: the strongest frequency near the tone, searched in 0.05 Hz steps.
    const auto soft_run = soft_runs[0];
    double peak_hz = 0;
    double peak = 0;
    for (double hz = 200; hz <= 280; hz += 0.05) {
        const double s = strength(soft.samples, soft_run, hz, soft.rate_hz);
        if (s > peak) {
            peak = s;
            peak_hz = hz;
        }
    }
    EXPECT_NEAR(peak_hz, 238.6, 238.6 * 0.005);

    // Every odd harmonic above 5 kHz up to the card's half rate, and the band as a whole
    // in 50 Hz steps, at least 20 dB below the square's.
    const auto square_run = square_runs[0];
    double soft_band = 0;
    double square_band = 0;
    for (double hz = 5000; hz < soft.rate_hz / 2.0; hz += 50) {
        soft_band += std::pow(strength(soft.samples, soft_run, hz, soft.rate_hz), 2);
        square_band += std::pow(strength(square.samples, square_run, hz, square.rate_hz), 2);
    }
    EXPECT_LT(decibels(std::sqrt(soft_band / square_band)), -20.0);
    for (int n = 1; n * beep_tone_hz < soft.rate_hz / 2.0; n += 2) {
        const double hz = n * beep_tone_hz;
        if (hz < 5000) {
            continue;
        }
        const double soft_level = strength(soft.samples, soft_run, hz, soft.rate_hz);
        const double square_level = strength(square.samples, square_run, hz, square.rate_hz);
        EXPECT_LT(decibels((soft_level + 1e-9) / square_level), -20.0) << "harmonic " << n;
    }
    // And it is still a beep: the fundamental is as strong as the square's within 3 dB.
    EXPECT_GT(decibels(peak / strength(square.samples, square_run, beep_tone_hz, square.rate_hz)),
              -3.0);
}

// The volume scales what the card hears: the raw square at 25 is a quarter as tall, and
// at 0 nothing sounds.
TEST(SpeakerAudio, TheVolumeScalesTheSpeaker) {
    const Heard quarter = play(25000, {{4000, 4250}}, 8000, {SpeakerModel::raw, 25});
    const Heard none = play(25000, {{4000, 4250}}, 8000, {SpeakerModel::raw, 0});
    std::int16_t highest = 0;
    for (const std::int16_t s : quarter.samples) {
        highest = std::max<std::int16_t>(highest, s);
    }
    EXPECT_EQ(highest, speaker_amplitude / 4);
    EXPECT_TRUE(runs_of_sound(none.samples).empty());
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
