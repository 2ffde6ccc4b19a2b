// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker of a headless run as a WAV file: the beeps' pitch and their exact length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"
#include "json_reader.hpp"

namespace zemvo {
namespace {

namespace fs = std::filesystem;

struct Wav {
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate_hz = 0, riff_size = 0, data_size = 0;
    std::vector<std::int16_t> samples;
    std::size_t file_size = 0;
};

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    }
    return v;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

Wav read_wav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b{std::istreambuf_iterator<char>(in), {}};
    Wav wav;
    wav.file_size = b.size();
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
        b.compare(36, 4, "data") != 0) {
        return wav;
    }
    wav.riff_size = u32(b, 4);
    wav.format = u16(b, 20);
    wav.channels = u16(b, 22);
    wav.rate_hz = u32(b, 24);
    wav.bits = u16(b, 34);
    wav.data_size = u32(b, 40);
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) {
        wav.samples.push_back(static_cast<std::int16_t>(u16(b, i)));
    }
    return wav;
}

struct Sound {
    std::size_t start;
    std::size_t length;
};

// The stretches where the speaker sounds: the square wave is never 0 while the gate is open.
std::vector<Sound> sounds_of(const std::vector<std::int16_t>& samples) {
    std::vector<Sound> sounds;
    for (std::size_t i = 0; i < samples.size();) {
        if (samples[i] == 0) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < samples.size() && samples[i] != 0) {
            ++i;
        }
        sounds.push_back({start, i - start});
    }
    return sounds;
}

struct Recording {
    Wav wav;
    std::int64_t beeps = 0;
};

// The first hearts of a game started at once, recorded with a delay unit of `unit_us`.
Recording record(const std::string& unit_us) {
    const fs::path wav_path =
        fs::temp_directory_path() /
        ("zemvo_wav_test_" + std::to_string(::getpid()) + "_" + unit_us + ".wav");
    std::ostringstream out, err;
    const int status = run_headless(
        parse_options({"--headless", "--until", "75000", "--unit-us", unit_us, "--input",
                       std::string(ZEMVO_TEST_DATA) + "/app/early_beeps.txt", "--wav",
                       wav_path.string(), "--dump", "-"}),
        out, err);
    Recording run;
    if (status == 0) {
        run.wav = read_wav(wav_path);
        run.beeps = testing::JsonReader::parse(out.str())["beeps"].number;
    }
    fs::remove(wav_path);
    EXPECT_EQ(status, 0) << err.str();
    return run;
}

TEST(HeadlessWav, BeepsArePiecesOfExactly250UnitsEachStartingTheToneAfresh) {
    const Recording run = record("25");
    const Wav& wav = run.wav;
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.rate_hz, 48000U);
    EXPECT_EQ(wav.data_size, wav.samples.size() * 2);
    EXPECT_EQ(wav.riff_size, wav.file_size - 8);
    // The whole run, 75000 units or a little past them at 1.2 samples a unit.
    EXPECT_GE(wav.samples.size(), 90000U);
    EXPECT_LT(wav.samples.size(), 90000U + 2400U);

    ASSERT_GE(run.beeps, 10);
    const auto sounds = sounds_of(wav.samples);
    ASSERT_FALSE(sounds.empty());
    std::size_t pieces = 0;
    std::vector<std::int16_t> first_piece;
    for (const Sound& s : sounds) {
        // Beeps back to back join up; each one is 300 samples, 6.25 ms.
        ASSERT_EQ(s.length % 300, 0U) << "sound at sample " << s.start;
        for (std::size_t at = s.start; at < s.start + s.length; at += 300) {
            const std::vector<std::int16_t> piece(
                wav.samples.begin() + static_cast<long>(at),
                wav.samples.begin() + static_cast<long>(at + 300));
            if (first_piece.empty()) {
                first_piece = piece;
            }
            EXPECT_EQ(piece, first_piece) << "beep at sample " << at;
            ++pieces;
        }
    }
    EXPECT_EQ(pieces, static_cast<std::size_t>(run.beeps));
    // Each piece: high for the first half period of the tone, low for the second, high again.
    ASSERT_EQ(first_piece.size(), 300U);
    EXPECT_GT(first_piece[0], 0);
    EXPECT_GT(first_piece[100], 0);
    EXPECT_LT(first_piece[101], 0);
    EXPECT_LT(first_piece[201], 0);
    EXPECT_GT(first_piece[202], 0);
    EXPECT_GT(first_piece[299], 0);
}

// With a longer delay unit each beep holds a dozen periods of the tone, enough to measure it.
TEST(HeadlessWav, ToneIs238Point64Hz) {
    const Recording run = record("200");
    const auto sounds = sounds_of(run.wav.samples);
    ASSERT_GE(run.beeps, 10);
    std::size_t measured = 0;
    for (const Sound& s : sounds) {
        ASSERT_EQ(s.length % 2400, 0U) << "sound at sample " << s.start;  // 250 units, 50 ms
        for (std::size_t at = s.start; at < s.start + s.length; at += 2400) {
            std::vector<std::size_t> edges;
            for (std::size_t i = at + 1; i < at + 2400; ++i) {
                if ((run.wav.samples[i] > 0) != (run.wav.samples[i - 1] > 0)) {
                    edges.push_back(i);
                }
            }
            ASSERT_GE(edges.size(), 20U);
            const double half_period = static_cast<double>(edges.back() - edges.front()) /
                                       static_cast<double>(edges.size() - 1);
            const double tone_hz = 48000.0 / (2 * half_period);
            EXPECT_NEAR(tone_hz, 238.64, 238.64 * 0.005) << "beep at sample " << at;
            ++measured;
        }
    }
    EXPECT_EQ(measured, static_cast<std::size_t>(run.beeps));
}

}  // namespace
}  // namespace zemvo
