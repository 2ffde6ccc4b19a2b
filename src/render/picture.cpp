// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/picture.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zemvo {

namespace {

// The width of a 4:3 picture of this height, to the nearest pixel.
int four_thirds_of(int height) { return (height * 4 + 1) / 3; }

}  // namespace

Picture fit_picture(int window_width, int window_height, int image_width, int image_height,
                    Scaling scaling) {
    Picture picture;
    if (window_width <= 0 || window_height <= 0 || image_width <= 0 || image_height <= 0) {
        return picture;
    }
    int height = 0;
    if (scaling == Scaling::integer) {
        int factor = window_height / image_height;
        while (factor > 0 && four_thirds_of(factor * image_height) > window_width) {
            --factor;
        }
        height = factor * image_height;
    }
    if (height == 0) {
        // The window's height, or less where the window is narrower than 4:3.
        height = std::min(window_height, window_width * 3 / 4);
        while (height > 0 && four_thirds_of(height) > window_width) {
            --height;
        }
    }
    picture.height = height;
    picture.width = std::min(window_width, four_thirds_of(height));
    auto card_factor = [](int picture_size, int image_size) {
        return picture_size < image_size ? 1 : (picture_size + image_size - 1) / image_size;
    };
    picture.factor_across = card_factor(picture.width, image_width);
    picture.factor_down = card_factor(picture.height, image_height);
    picture.x = (window_width - picture.width) / 2;
    picture.y = (window_height - picture.height) / 2;
    return picture;
}

AxisWeights axis_weights(int page_size, int picture_size) {
    AxisWeights axis;
    if (page_size <= 0 || picture_size <= 0) {
        return axis;
    }
    axis.taps.reserve(static_cast<std::size_t>(picture_size));
    // In units of 1 / picture_size of a page pixel, picture pixel x covers
    // [x * page_size, (x + 1) * page_size) and page pixel i covers [i * picture_size,
    // (i + 1) * picture_size). The weights are rounded from the running sum of the overlaps,
    // so that they always add up to 256 and a plain area keeps its colour exactly.
    const std::int64_t n = page_size;
    const std::int64_t m = picture_size;
    for (std::int64_t x = 0; x < m; ++x) {
        const std::int64_t low = x * n;
        const std::int64_t high = low + n;
        const auto first = static_cast<int>(low / m);
        const auto last = static_cast<int>((high - 1) / m);
        Taps taps{first, 0, static_cast<int>(axis.weights.size())};
        std::int64_t given = 0;
        for (int i = first; i <= last; ++i) {
            const std::int64_t covered = std::min(high, (i + 1) * m) - low;
            const std::int64_t upto = (covered * 256 + n / 2) / n;
            const auto weight = static_cast<std::uint16_t>(upto - given);
            given = upto;
            if (weight == 0 && taps.count == 0) {
                ++taps.first;  // nothing of it in this pixel after the rounding
                continue;
            }
            axis.weights.push_back(weight);
            ++taps.count;
        }
        // A sliver of the neighbour at either end (under a 32nd of the screen pixel) is
        // given to the page pixel beside it: nobody sees it, and the pixel stays exact.
        constexpr std::uint16_t sliver = 8;
        auto at = [&](int k) -> std::uint16_t& {
            return axis
                .weights[static_cast<std::size_t>(taps.weights) + static_cast<std::size_t>(k)];
        };
        while (taps.count > 1 && at(taps.count - 1) < sliver) {
            at(taps.count - 2) =
                static_cast<std::uint16_t>(at(taps.count - 2) + at(taps.count - 1));
            axis.weights.pop_back();
            --taps.count;
        }
        if (taps.count > 1 && at(0) < sliver) {
            at(1) = static_cast<std::uint16_t>(at(1) + at(0));
            axis.weights.erase(axis.weights.begin() + taps.weights);
            ++taps.first;
            --taps.count;
        }
        axis.taps.push_back(taps);
    }
    return axis;
}

PictureWeights picture_weights(const Picture& picture, int page_width, int page_height) {
    PictureWeights weights;
    weights.picture = picture;
    weights.page_width = page_width;
    weights.page_height = page_height;
    weights.across = axis_weights(page_width, picture.width);
    weights.down = axis_weights(page_height, picture.height);
    return weights;
}

namespace {

// The weighted sum of `count` pixels (pixel_at(0) on), each colour a byte of the pixel
// wherever it lies: two bytes at a time, in 16-bit halves. The weights add up to 256, so no
// sum overflows into the next byte's half.
template <typename PixelAt>
std::uint32_t blend(const PixelAt& pixel_at, const std::uint16_t* weights, int count) {
    constexpr std::uint32_t low = 0x00FF00FFU;
    std::uint32_t even = 0x00800080U;
    std::uint32_t odd = 0x00800080U;
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
        const std::uint32_t pixel = pixel_at(k);
        even += (pixel & low) * weights[k];
        odd += ((pixel >> 8) & low) * weights[k];
    }
    return ((even >> 8) & low) | (odd & ~low);
}

// Two lines blended by a pair of weights (adding up to 256), as blend does pixel by pixel,
// but two pixels at a time: their colour bytes in the 16-bit quarters of two 64-bit words,
// where no sum reaches the next quarter (255 * 256 + 128 < 65536).
void blend_lines(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t upper_weight,
                 std::uint32_t lower_weight, std::uint8_t* out, std::size_t count) {
    constexpr std::uint64_t low = 0x00FF00FF00FF00FFULL;
    constexpr std::uint64_t half = 0x0080008000800080ULL;
    const std::uint64_t w_upper = upper_weight;
    const std::uint64_t w_lower = lower_weight;
    std::size_t x = 0;
    for (; x + 2 <= count; x += 2) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, upper + x, 8);
        std::memcpy(&b, lower + x, 8);
        const std::uint64_t even = half + (a & low) * w_upper + (b & low) * w_lower;
        const std::uint64_t odd = half + ((a >> 8) & low) * w_upper + ((b >> 8) & low) * w_lower;
        const std::uint64_t pixels = ((even >> 8) & low) | (odd & ~low);
        std::memcpy(out + x * 4, &pixels, 8);
    }
    for (; x < count; ++x) {
        constexpr std::uint32_t low32 = 0x00FF00FFU;
        const std::uint32_t a = upper[x];
        const std::uint32_t b = lower[x];
        const std::uint32_t even =
            0x00800080U + (a & low32) * upper_weight + (b & low32) * lower_weight;
        const std::uint32_t odd =
            0x00800080U + ((a >> 8) & low32) * upper_weight + ((b >> 8) & low32) * lower_weight;
        const std::uint32_t pixel = ((even >> 8) & low32) | (odd & ~low32);
        std::memcpy(out + x * 4, &pixel, 4);
    }
}

bool same_taps(const AxisWeights& axis, const Taps& a, const Taps& b) {
    return a.first == b.first && a.count == b.count &&
           std::equal(axis.weights.begin() + a.weights, axis.weights.begin() + a.weights + a.count,
                      axis.weights.begin() + b.weights);
}

}  // namespace

void draw_picture(const Image& page, const PictureWeights& weights, const PixelTarget& target,
                  int first_line, int end_line, int first_column, int end_column) {
    const Picture& picture = weights.picture;
    first_line = std::max(first_line, 0);
    end_line = std::min(end_line, picture.height);
    first_column = std::max(first_column, 0);
    end_column = std::min(end_column, picture.width);
    if (first_column >= end_column || first_line >= end_line || page.width != weights.page_width ||
        page.height != weights.page_height || page.width <= 0 || page.height <= 0) {
        return;
    }
    auto pack = [&target](unsigned red, unsigned green, unsigned blue) {
        return static_cast<std::uint32_t>(red << target.red_shift | green << target.green_shift |
                                          blue << target.blue_shift) |
               target.alpha_mask;
    };
    const auto width = static_cast<std::size_t>(picture.width);
    const auto left = static_cast<std::size_t>(first_column);
    const auto right = static_cast<std::size_t>(end_column);
    // The page columns those picture columns read.
    const auto page_left = static_cast<std::size_t>(weights.across.taps[left].first);
    const Taps& last_taps = weights.across.taps[right - 1];
    const auto page_right =
        static_cast<std::size_t>(last_taps.first) + static_cast<std::size_t>(last_taps.count);
    const std::size_t page_row_bytes = static_cast<std::size_t>(page.width) * 4;
    // Across first: each page line the lines need, stretched to the picture's width in the
    // target's pixels, kept in a ring of as many as one picture line reads. Down, a line is
    // then a copy of one of them or a blend of a few.
    int ring = 1;
    for (int y = first_line; y < end_line; ++y) {
        ring = std::max(ring, weights.down.taps[static_cast<std::size_t>(y)].count);
    }
    std::vector<std::uint32_t> stretched(static_cast<std::size_t>(ring) * width);
    std::vector<int> held(static_cast<std::size_t>(ring), -1);
    std::vector<std::uint32_t> packed(static_cast<std::size_t>(page.width));
    std::vector<const std::uint32_t*> from(static_cast<std::size_t>(ring));
    auto stretched_line = [&](int page_line) -> const std::uint32_t* {
        const auto slot = static_cast<std::size_t>(page_line % ring);
        std::uint32_t* out = &stretched[slot * width];
        if (held[slot] == page_line) {
            return out;
        }
        held[slot] = page_line;
        const std::uint8_t* in = &page.rgba[static_cast<std::size_t>(page_line) * page_row_bytes];
        for (std::size_t x = page_left; x < page_right; ++x) {
            packed[x] = pack(in[x * 4], in[x * 4 + 1], in[x * 4 + 2]);
        }
        const Taps* across = weights.across.taps.data();
        const std::uint16_t* across_weights = weights.across.weights.data();
        const std::uint32_t* line_pixels = packed.data();
        for (std::size_t x = left; x < right; ++x) {
            const Taps& taps = across[x];
            const std::uint32_t* from_page = line_pixels + taps.first;
            if (taps.count == 1) {
                out[x] = *from_page;
                continue;
            }
            const std::uint16_t* w = across_weights + taps.weights;
            if (taps.count == 2) {  // a page pixel's border: the usual blend
                constexpr std::uint32_t low = 0x00FF00FFU;
                const std::uint32_t a = from_page[0];
                const std::uint32_t b = from_page[1];
                const std::uint32_t even = 0x00800080U + (a & low) * w[0] + (b & low) * w[1];
                const std::uint32_t odd =
                    0x00800080U + ((a >> 8) & low) * w[0] + ((b >> 8) & low) * w[1];
                out[x] = ((even >> 8) & low) | (odd & ~low);
                continue;
            }
            out[x] = blend([from_page](std::size_t k) { return from_page[k]; }, w, taps.count);
        }
        return out;
    };
    const std::size_t line_bytes = (right - left) * 4;
    const Taps* above = nullptr;
    for (int y = first_line; y < end_line; ++y) {
        const Taps& down = weights.down.taps[static_cast<std::size_t>(y)];
        std::uint8_t* line = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch;
        if (above != nullptr && same_taps(weights.down, *above, down)) {
            std::memcpy(line + left * 4, line + left * 4 - target.pitch, line_bytes);
            continue;
        }
        above = &down;
        if (down.count == 1) {
            std::memcpy(line + left * 4, stretched_line(down.first) + left, line_bytes);
            continue;
        }
        const std::uint16_t* w = &weights.down.weights[static_cast<std::size_t>(down.weights)];
        for (int k = 0; k < down.count; ++k) {
            from[static_cast<std::size_t>(k)] = stretched_line(down.first + k);
        }
        if (down.count == 2) {  // the usual blend, between the two lines at a border
            const std::uint32_t* upper = from[0];
            const std::uint32_t* lower = from[1];
            blend_lines(upper + left, lower + left, w[0], w[1], line + left * 4, right - left);
            continue;
        }
        for (std::size_t x = left; x < right; ++x) {
            const std::uint32_t pixel =
                blend([&from, x](std::size_t k) { return from[k][x]; }, w, down.count);
            std::memcpy(line + x * 4, &pixel, 4);
        }
    }
}

void draw_picture(const Image& page, const Picture& picture, Image& out) {
    out.width = picture.width;
    out.height = picture.height;
    out.rgba.assign(static_cast<std::size_t>(std::max(0, out.width)) * std::max(0, out.height) * 4,
                    0);
    draw_picture(page, picture_weights(picture, page.width, page.height),
                 rgba_bytes_target(out.rgba.data(), out.width), 0, out.height);
}

namespace {

// The taps climb along the page: the picture pixels after the first that reads at or past
// first_page_pixel and before the first that reads only from end_page_pixel on.
LineRange pixels_showing(const AxisWeights& axis, int first_page_pixel, int end_page_pixel) {
    const std::vector<Taps>& taps = axis.taps;
    const auto first = std::partition_point(taps.begin(), taps.end(), [&](const Taps& t) {
        return t.first + t.count <= first_page_pixel;
    });
    const auto end = std::partition_point(first, taps.end(),
                                          [&](const Taps& t) { return t.first < end_page_pixel; });
    return LineRange{static_cast<int>(first - taps.begin()), static_cast<int>(end - taps.begin())};
}

}  // namespace

LineRange picture_lines(const PictureWeights& weights, int first_page_line, int end_page_line) {
    return pixels_showing(weights.down, first_page_line, end_page_line);
}

LineRange picture_columns(const PictureWeights& weights, int first_page_column,
                          int end_page_column) {
    return pixels_showing(weights.across, first_page_column, end_page_column);
}

WindowSize first_window_size(int screen_width, int screen_height, int image_height) {
    // About 85% of the usable height leaves room for the window's frame and the desktop's
    // own bars; a screen narrower than 4:3 of that gives its width less a margin. Never
    // less than the smallest window.
    int height = std::max(240, screen_height * 85 / 100);
    if (four_thirds_of(height) > screen_width * 95 / 100) {
        height = std::max(240, screen_width * 95 / 100 * 3 / 4);
    }
    (void)image_height;  // any height: the sharp scaler draws the page at every size
    return WindowSize{four_thirds_of(height), height};
}

}  // namespace zemvo
