// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/crt.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zemvo {

void CrtGlow::apply(const Image& page, Image& out, int first_line, int end_line) {
    const int width = page.width;
    const int height = page.height;
    if (out.width != width || out.height != height || out.rgba.size() != page.rgba.size()) {
        out.width = width;
        out.height = height;
        out.rgba.assign(page.rgba.size(), 0);
        first_line = 0;
        end_line = height;
    }
    first_line = std::max(first_line, 0);
    end_line = std::min(end_line, height);
    if (first_line >= end_line || width <= 0) {
        return;
    }
    // The sums across of the lines from one above to one below, 5 pixels each, byte by byte
    // (the alpha bytes too: theirs is 255 and stays so), with a black line above the page's
    // first and below its last and black pixels beyond its sides.
    const auto line_bytes = static_cast<std::size_t>(width) * 4;
    const int from = first_line - 1;
    const int to = end_line + 1;
    across_.resize(static_cast<std::size_t>(to - from) * line_bytes);
    for (const int outside : {from, to - 1}) {
        if (outside < 0 || outside >= height) {
            std::fill_n(&across_[static_cast<std::size_t>(outside - from) * line_bytes], line_bytes,
                        std::uint16_t{0});
        }
    }
    for (int y = std::max(from, 0); y < std::min(to, height); ++y) {
        const std::uint8_t* in = &page.rgba[static_cast<std::size_t>(y) * line_bytes];
        std::uint16_t* sums = &across_[static_cast<std::size_t>(y - from) * line_bytes];
        // The two pixels at each side, whose neighbours beyond the page are black.
        const std::size_t inner_end = line_bytes >= 8 ? line_bytes - 8 : 0;
        auto edge_sum = [&](std::size_t i) {
            unsigned sum = 0;
            for (std::size_t k = i >= 8 ? i - 8 : i % 4; k <= i + 8 && k < line_bytes; k += 4) {
                sum += in[k];
            }
            sums[i] = static_cast<std::uint16_t>(sum);
        };
        for (std::size_t i = 0; i < std::min<std::size_t>(8, line_bytes); ++i) {
            edge_sum(i);
        }
        for (std::size_t i = std::max<std::size_t>(inner_end, 8); i < line_bytes; ++i) {
            edge_sum(i);
        }
        for (std::size_t i = 8; i < inner_end; ++i) {
            sums[i] =
                static_cast<std::uint16_t>(in[i - 8] + in[i - 4] + in[i] + in[i + 4] + in[i + 8]);
        }
    }
    // Down: the line twice, the lines beside it once each (20 pixels' weight in all); the
    // glow adds about 45% of that average to the pixel.
    for (int y = first_line; y < end_line; ++y) {
        const std::uint16_t* here = &across_[static_cast<std::size_t>(y - from) * line_bytes];
        const std::uint16_t* above = here - line_bytes;
        const std::uint16_t* below = here + line_bytes;
        const std::uint8_t* in = &page.rgba[static_cast<std::size_t>(y) * line_bytes];
        std::uint8_t* result = &out.rgba[static_cast<std::size_t>(y) * line_bytes];
        for (std::size_t i = 0; i < line_bytes; ++i) {
            const unsigned around = 2U * here[i] + above[i] + below[i];
            const unsigned lit = in[i] + ((around * 23U) >> 10);
            result[i] = static_cast<std::uint8_t>(std::min(lit, 255U));
        }
    }
}

std::vector<std::uint16_t> scanline_gains(int page_height, int picture_height) {
    std::vector<std::uint16_t> gains(static_cast<std::size_t>(std::max(picture_height, 0)), 256);
    if (page_height <= 0 || picture_height <= 0) {
        return gains;
    }
    const double lines_per_page_line = static_cast<double>(picture_height) / page_height;
    constexpr double deepest = 0.6;  // of the light lost at a gap, at 2.5 lines and more
    const double depth = deepest * std::clamp(lines_per_page_line - 1.5, 0.0, 1.0);
    constexpr int samples = 4;  // across each picture line, so that the gaps do not alias
    constexpr double pi = 3.14159265358979323846;
    // The beam's line is brightest a third of the way down its page line and darkest at its
    // end, where the next begins: so at two picture lines to a page line too, one of them
    // is the beam and the other the gap.
    constexpr double beam_offset = 1.0 / 6.0;
    for (int y = 0; y < picture_height; ++y) {
        double light = 0;
        for (int s = 0; s < samples; ++s) {
            const double at = (y + (s + 0.5) / samples) / lines_per_page_line + beam_offset;
            const double within = at - std::floor(at);
            const double gap = 1.0 - std::sin(pi * within);
            light += 1.0 - depth * gap * gap;
        }
        // A line darkened by less than 2% is left as it is: nobody sees that, and it would
        // cost a pass over the line.
        const long gain = std::lround(256.0 * light / samples);
        gains[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(gain >= 252 ? 256 : gain);
    }
    return gains;
}

void apply_scanlines(std::uint8_t* pixels, int pitch, int width,
                     std::span<const std::uint16_t> gains, std::uint32_t alpha_mask, int first_line,
                     int end_line) {
    first_line = std::max(first_line, 0);
    end_line = std::min(end_line, static_cast<int>(gains.size()));
    constexpr std::uint32_t low = 0x00FF00FFU;
    for (int y = first_line; y < end_line; ++y) {
        const std::uint32_t gain = gains[static_cast<std::size_t>(y)];
        if (gain >= 256) {
            continue;
        }
        std::uint8_t* line = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, line + x * 4, 4);  // the bytes as one 32-bit pixel
            // Two colours at a time, each in a 16-bit half: a gain below 256 cannot carry.
            const std::uint32_t even = (((pixel & low) * gain) >> 8) & low;
            const std::uint32_t odd = (((pixel >> 8) & low) * gain) & ~low;
            pixel = even | odd | alpha_mask;
            std::memcpy(line + x * 4, &pixel, 4);
        }
    }
}

Image crt_picture(const Image& page) {
    Image lit;
    CrtGlow glow;
    glow.apply(page, lit, 0, page.height);
    Image picture;
    picture.width = page.width * 3;
    picture.height = page.height * 3;
    picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = &lit.rgba[static_cast<std::size_t>(y / 3) * page.width * 4];
        std::uint8_t* out = &picture.rgba[static_cast<std::size_t>(y) * picture.width * 4];
        for (int x = 0; x < picture.width; ++x) {
            std::memcpy(out + x * 4, in + (x / 3) * 4, 4);
        }
    }
    const std::vector<std::uint16_t> gains = scanline_gains(page.height, picture.height);
    // The alpha byte is the fourth in memory: set it whatever the machine's byte order.
    std::uint32_t alpha = 0;
    const std::uint8_t opaque[4] = {0, 0, 0, 0xFF};
    std::memcpy(&alpha, opaque, 4);
    apply_scanlines(picture.rgba.data(), picture.width * 4, picture.width, gains, alpha, 0,
                    picture.height);
    return picture;
}

}  // namespace zemvo
