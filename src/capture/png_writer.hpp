// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the page as PNG files.
#pragma once

#include <string>

#include "render/page_image.hpp"

namespace zemvo {

// Writes `image` to `path` as an 8-bit RGBA PNG. The page's pixels are not square on a 4:3
// screen (320 x 400 for 8 x 16 glyphs), so the file says how wide each pixel is to be
// shown: `pixel_width` : `pixel_height` (1 : 1 leaves that out). Writes a temporary file
// beside `path` and renames it into place, so a half-written picture never appears.
// Throws std::runtime_error naming the file and what failed.
void write_png(const std::string& path, const Image& image, int pixel_width = 1,
               int pixel_height = 1);

// How wide a page pixel is against its height for the page to fill a 4:3 picture:
// (4 x image height) : (3 x image width), reduced.
struct PixelAspect {
    int width = 1;
    int height = 1;
};
PixelAspect four_by_three_pixel(const Image& image);

}  // namespace zemvo
