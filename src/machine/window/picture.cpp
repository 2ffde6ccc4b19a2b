// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/window/picture.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zemvo {

namespace {

// The width of a 4:3 picture of this height, to the nearest pixel.
int four_thirds_of(int height) { return (height * 4 + 1) / 3; }

}  // namespace

Picture fit_picture(int window_width, int window_height, int image_width, int image_height) {
    Picture picture;
    if (window_width <= 0 || window_height <= 0 || image_width <= 0 || image_height <= 0) {
        return picture;
    }
    int factor = window_height / image_height;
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
    picture.factor_across = std::max(1, picture.width / image_width);
    picture.x = (window_width - picture.width) / 2;
    picture.y = (window_height - picture.height) / 2;
    return picture;
}

void draw_picture(const Image& page, const Picture& picture, Image& out) {
    out.width = picture.width;
    out.height = picture.height;
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    if (out.width <= 0 || out.height <= 0 || page.width <= 0 || page.height <= 0) {
        return;
    }
    // Across: for each output column, the page column and the weight (of 256) of the next
    // one. The enlarged image (page width x factor) is sampled at the output pixel's centre.
    struct Column {
        int source;
        int next_weight;
    };
    std::vector<Column> columns(static_cast<std::size_t>(out.width));
    const int enlarged = page.width * picture.factor_across;
    for (int x = 0; x < out.width; ++x) {
        const double at = (x + 0.5) * enlarged / out.width - 0.5;
        const int left = std::clamp(static_cast<int>(at < 0 ? -1 : at), 0, enlarged - 1);
        const int right = std::min(left + 1, enlarged - 1);
        const double fraction = std::clamp(at - left, 0.0, 1.0);
        const int a = left / picture.factor_across;
        const int b = right / picture.factor_across;
        columns[static_cast<std::size_t>(x)] =
            Column{a, a == b ? 0 : static_cast<int>(fraction * 256 + 0.5)};
    }
    const std::size_t out_row_bytes = static_cast<std::size_t>(out.width) * 4;
    const std::size_t page_row_bytes = static_cast<std::size_t>(page.width) * 4;
    int drawn_source_row = -1;
    for (int y = 0; y < out.height; ++y) {
        // Down: whole factors repeat each line; a picture smaller than the page takes the
        // nearest line.
        const int source_row = std::min(page.height - 1, y * page.height / out.height);
        std::uint8_t* line = &out.rgba[static_cast<std::size_t>(y) * out_row_bytes];
        if (source_row == drawn_source_row) {
            std::memcpy(line, line - out_row_bytes, out_row_bytes);
            continue;
        }
        drawn_source_row = source_row;
        const std::uint8_t* in = &page.rgba[static_cast<std::size_t>(source_row) * page_row_bytes];
        for (int x = 0; x < out.width; ++x) {
            const Column& column = columns[static_cast<std::size_t>(x)];
            const std::uint8_t* a = in + static_cast<std::size_t>(column.source) * 4;
            std::uint8_t* o = line + static_cast<std::size_t>(x) * 4;
            if (column.next_weight == 0) {
                std::memcpy(o, a, 4);
            } else {
                const std::uint8_t* b = a + 4;
                for (int k = 0; k < 4; ++k) {
                    o[k] = static_cast<std::uint8_t>(
                        (a[k] * (256 - column.next_weight) + b[k] * column.next_weight + 128) >> 8);
                }
            }
        }
    }
}

WindowSize first_window_size(int screen_width, int screen_height, int image_height) {
    int factor = std::max(1, screen_height * 85 / 100 / image_height);
    while (factor > 1 && four_thirds_of(factor * image_height) > screen_width) {
        --factor;
    }
    return WindowSize{four_thirds_of(factor * image_height), factor * image_height};
}

}  // namespace zemvo
