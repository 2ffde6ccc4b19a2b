// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/window/picture.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zemvo {

namespace {

// The width of a 4:3 picture of this height, to the nearest pixel.
int four_thirds_of(int height) { return (height * 4 + 1) / 3; }

}  // namespace

// For a 320 x 400 page in a 1920 x 1080 window the factor down is 2, the picture 1067 x 800 and
// the factor across 3, with its corner at 426, 140. A size of zero or less returns the default
// picture, whose zero width makes draw_picture do nothing.
Picture fit_picture(int window_width, int window_height, int image_width, int image_height) {
    Picture picture;
    if (window_width <= 0 || window_height <= 0 || image_width <= 0 || image_height <= 0) {
        return picture;
    }
    int factor = window_height / image_height;
    // A tall, narrow window is limited by its width: at 800 x 1200 a 400-line page starts from 3
    // and comes down to 1, as 1067 is still too wide. Reaching 0 means that not even the page's
    // own size fits.
    while (factor > 0 && four_thirds_of(factor * image_height) > window_width) {
        --factor;
    }
    if (factor > 0) {
        picture.height = factor * image_height;
        picture.width = four_thirds_of(picture.height);
        picture.factor_down = factor;
    } else {
        picture.height = std::min(window_height, window_width * 3 / 4);
        picture.width = std::min(window_width, four_thirds_of(picture.height));
        picture.factor_down = 1;
    }
    // At least 1, since draw_picture divides by it even when the picture is narrower than the
    // page.
    picture.factor_across = std::max(1, picture.width / image_width);
    picture.x = (window_width - picture.width) / 2;
    picture.y = (window_height - picture.height) / 2;
    return picture;
}

void draw_picture(const Image& page, const Picture& picture, const PixelTarget& target,
                  int first_line, int end_line) {
    first_line = std::max(first_line, 0);
    end_line = std::min(end_line, picture.height);
    if (picture.width <= 0 || first_line >= end_line || page.width <= 0 || page.height <= 0) {
        return;
    }
    // Across: for each output column, the page column and the weight (of 256) of the next
    // one. The enlarged image (page width x factor) is sampled at the output pixel's centre.
    struct Column {
        int source;
        int next_weight;
    };
    // Worked out once, as the blend across is the same for each line.
    std::vector<Column> columns(static_cast<std::size_t>(picture.width));
    const int enlarged = page.width * picture.factor_across;
    for (int x = 0; x < picture.width; ++x) {
        const double at = (x + 0.5) * enlarged / picture.width - 0.5;
        // With 960 enlarged pixels over 1067, output column 3 falls at 2.649: between enlarged
        // pixels 2 and 3, which are page columns 0 and 1 at factor 3, so column 1 gets weight 166
        // of 256. At the right edge both neighbours are the same pixel, the weight is 0, and
        // nothing past the row is read.
        const int left = std::clamp(static_cast<int>(at < 0 ? -1 : at), 0, enlarged - 1);
        const int right = std::min(left + 1, enlarged - 1);
        const double fraction = std::clamp(at - left, 0.0, 1.0);
        const int a = left / picture.factor_across;
        const int b = right / picture.factor_across;
        columns[static_cast<std::size_t>(x)] =
            Column{a, a == b ? 0 : static_cast<int>(std::lround(fraction * 256))};
    }
    auto pack = [&target](unsigned red, unsigned green, unsigned blue) {
        return static_cast<std::uint32_t>(red << target.red_shift | green << target.green_shift |
                                          blue << target.blue_shift) |
               target.alpha_mask;
    };
    const std::size_t line_bytes = static_cast<std::size_t>(picture.width) * 4;
    const std::size_t page_row_bytes = static_cast<std::size_t>(page.width) * 4;
    int drawn_source_row = -1;
    for (int y = first_line; y < end_line; ++y) {
        // Down: whole factors repeat each line; a picture smaller than the page takes the
        // nearest line.
        const int source_row = std::min(page.height - 1, y * page.height / picture.height);
        std::uint8_t* line = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch;
        // The line above is copied only if this call drew it: drawn_source_row starts at -1, so
        // the first line is built from the page and a partial redraw relies on nothing outside its
        // range.
        if (source_row == drawn_source_row) {
            std::memcpy(line, line - target.pitch, line_bytes);
            continue;
        }
        drawn_source_row = source_row;
        const std::uint8_t* in = &page.rgba[static_cast<std::size_t>(source_row) * page_row_bytes];
        for (int x = 0; x < picture.width; ++x) {
            const Column& column = columns[static_cast<std::size_t>(x)];
            const std::uint8_t* a = in + static_cast<std::size_t>(column.source) * 4;
            std::uint32_t pixel = 0;
            if (column.next_weight == 0) {
                pixel = pack(a[0], a[1], a[2]);
            } else {
                const std::uint8_t* b = a + 4;
                const int w = column.next_weight;
                // The weights add up to 256, so the shift by 8 divides them out; the 128 rounds to
                // nearest, and two 255s still give 255.
                auto mix = [w](int p, int q) {
                    return static_cast<unsigned>((p * (256 - w) + q * w + 128) >> 8);
                };
                pixel = pack(mix(a[0], b[0]), mix(a[1], b[1]), mix(a[2], b[2]));
            }
            std::memcpy(line + static_cast<std::size_t>(x) * 4, &pixel, 4);
        }
    }
}

void draw_picture(const Image& page, const Picture& picture, Image& out) {
    out.width = picture.width;
    out.height = picture.height;
    out.rgba.assign(static_cast<std::size_t>(std::max(0, out.width)) * std::max(0, out.height) * 4,
                    0);
    PixelTarget target;
    // Taken after assign, which may have moved the buffer.
    target.pixels = out.rgba.data();
    target.pitch = out.width * 4;
    // Bytes red, green, blue, alpha in memory, whatever the machine's byte order.
    const bool little = std::endian::native == std::endian::little;
    // A little-endian machine stores the low byte first, so red needs shift 0 to come first in
    // memory; a big-endian one needs 24.
    target.red_shift = little ? 0 : 24;
    target.green_shift = little ? 8 : 16;
    target.blue_shift = little ? 16 : 8;
    target.alpha_mask = little ? 0xFF000000U : 0xFFU;
    draw_picture(page, picture, target, 0, out.height);
}

LineRange picture_lines(const Picture& picture, int page_height, int first_page_line,
                        int end_page_line) {
    // Picture line y shows page line y * page_height / picture.height.
    auto first_showing = [&](int page_line) {
        if (page_height <= 0) {
            return 0;
        }
        return static_cast<int>(
            (static_cast<long long>(page_line) * picture.height + page_height - 1) / page_height);
    };
    return LineRange{std::clamp(first_showing(first_page_line), 0, picture.height),
                     std::clamp(first_showing(end_page_line), 0, picture.height)};
}

// On a 1920 x 1040 screen, 85% is 884 lines, so a 400-line page gets factor 2 and a 1067 x 800
// window. The factor stops at 1 even if that is too wide for the screen. image_height must be
// above zero, as it divides.
WindowSize first_window_size(int screen_width, int screen_height, int image_height) {
    int factor = std::max(1, screen_height * 85 / 100 / image_height);
    while (factor > 1 && four_thirds_of(factor * image_height) > screen_width) {
        --factor;
    }
    return WindowSize{four_thirds_of(factor * image_height), factor * image_height};
}

}  // namespace zemvo
