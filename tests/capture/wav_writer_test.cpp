// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker as a WAV file: each gate change on its exact sample, the tone in phase at each
// opening.
#include "capture/wav_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace zemvo {
namespace {

std::vector<std::int16_t> samples_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> samples;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return samples;
}

TEST(Speaker, WavHoldsTheGateChangesOnTheirSamples) {
    const auto path = std::filesystem::temp_directory_path() / "zemvo_speaker_test.wav";
    {
        WavWriter wav(path.string(), 25000);
        wav.gate(1000, true, 238.636);
        wav.gate(1250, false, 238.636);
        wav.gate(1250, true, 238.636);
        wav.gate(1500, false, 238.636);
        ASSERT_TRUE(wav.finish(2000));
    }
    const auto samples = samples_of(path);
    std::ifstream in(path, std::ios::binary);
    char header[44];
    in.read(header, 44);
    std::filesystem::remove(path);

    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 8), "WAVEfmt ");
    ASSERT_EQ(samples.size(), 2400U);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const bool sounding = i >= 1200 && i < 1800;
        if (!sounding) {
            ASSERT_EQ(samples[i], 0) << i;
            continue;
        }
        // Each opening starts the wave afresh: high for the first half period (100.57
        // samples), then low.
        const std::size_t into = (i - 1200) % 300;
        const bool high = into < 101 || (into >= 202 && into < 302);
        ASSERT_EQ(samples[i], high ? speaker_amplitude : -speaker_amplitude) << i;
    }
}

TEST(Speaker, UnwritableWavIsReported) {
    EXPECT_THROW(WavWriter("/nonexistent-folder/x.wav", 25000), std::runtime_error);
}

}  // namespace
}  // namespace zemvo
