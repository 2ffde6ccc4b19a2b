// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/wav_writer.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zemvo {

namespace {

// Least significant byte first, whatever the host's own byte order: 44100 (0xAC44) is stored as 44
// AC 00 00.
void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::array<std::uint8_t, 44> wav_header(std::uint64_t samples) {
    // Sizes beyond what the format can say are capped; such a file is days long.
    const auto data_bytes =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(samples * 2, 0xFFFFFFD3U));
    std::array<std::uint8_t, 44> h{'R', 'I', 'F', 'F', 0,   0,   0,   0, 'W', 'A', 'V',
                                   'E', 'f', 'm', 't', ' ', 16,  0,   0, 0,   1,   0,
                                   1,   0,   0,   0,   0,   0,   0,   0, 0,   0,   2,
                                   0,   16,  0,   'd', 'a', 't', 'a', 0, 0,   0,   0};
    // The RIFF size leaves out the file's first 8 bytes: 44 - 8 = 36 bytes of header plus the
    // data, so 100 samples give 236.
    put_u32(&h[4], 36 + data_bytes);
    put_u32(&h[24], speaker_sample_rate_hz);
    put_u32(&h[28], speaker_sample_rate_hz * 2);
    put_u32(&h[40], data_bytes);
    return h;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, std::uint64_t unit_ns, SpeakerSettings sound)
    : unit_ns_(unit_ns), wave_(speaker_sample_rate_hz, sound) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        throw std::runtime_error(path + ": cannot create the file");
    }
    // Takes up the first 44 bytes with sizes of zero, since the length is not known until finish
    // writes the real header over them.
    const auto header = wav_header(0);
    failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
}

WavWriter::~WavWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// Renders from written_ up to but not including `sample`. A `sample` already reached writes
// nothing, and after a failed write no more are tried.
void WavWriter::write_until(std::uint64_t sample) {
    std::array<std::uint8_t, 4096> buffer{};
    while (written_ < sample && !failed_) {
        std::size_t used = 0;
        while (written_ < sample && used < buffer.size()) {
            // Made unsigned before the split, so a negative sample keeps its two's complement
            // bits: -2 is 0xFFFE, stored as FE FF.
            const auto value = static_cast<std::uint16_t>(wave_.sample(written_));
            buffer[used++] = static_cast<std::uint8_t>(value & 0xFFU);
            buffer[used++] = static_cast<std::uint8_t>(value >> 8);
            ++written_;
        }
        failed_ = std::fwrite(buffer.data(), 1, used, file_) != used;
    }
}

void WavWriter::gate(std::uint64_t clock, bool sounding, double tone_hz) {
    const std::uint64_t at = sample_at_clock(clock, unit_ns_, speaker_sample_rate_hz);
    // The samples before the change must be rendered while the wave is still in its old state.
    write_until(at);
    if (sounding) {
        wave_.open(at, tone_hz);
    } else {
        wave_.close(at);
    }
}

bool WavWriter::finish(std::uint64_t clock) {
    write_until(sample_at_clock(clock, unit_ns_, speaker_sample_rate_hz));
    const auto header = wav_header(written_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        failed_ = true;
    }
    // fclose stands first so that it runs even after an earlier failure; it flushes what is still
    // buffered, so it can fail too.
    failed_ = std::fclose(file_) != 0 || failed_;
    file_ = nullptr;
    return !failed_;
}

}  // namespace zemvo
