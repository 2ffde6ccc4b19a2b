// SPDX-License-Identifier: GPL-2.0-or-later
// Where the page goes in the window. A PC monitor showed the 40 x 25 text mode as a 4:3
// picture, so the page's pixels (320 x 400 for 8 x 16 glyphs) were wider than tall. Here
// the picture keeps 4:3 and black bars fill what is left of the window. It either fills
// the window (the largest 4:3 picture that fits) or keeps its height a whole multiple of the
// page's lines, as the window always did before.
//
// The page is drawn sharp at any size: each page pixel is enlarged by a whole factor, and the
// last fraction only blends the two pixels at a border, by how much of the screen pixel
// each covers. A picture smaller than the page averages every page pixel it covers, so a
// one-line stroke of a glyph fades instead of vanishing ("0" stays "0", not "A").
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/page_image.hpp"

namespace zemvo {

// How the picture takes the window.
enum class Scaling {
    fit,      // the largest 4:3 picture in the window, sharp at any size
    integer,  // a whole multiple of the page's lines (at least the page's own, if it fits)
};

struct Picture {
    int x = 0;  // the picture's place and size in the window's pixels
    int y = 0;
    int width = 0;
    int height = 0;
    // The whole factors a graphics card enlarges the page by (nearest pixel) before it
    // draws that, linearly filtered, at width x height: the smallest that is at least the
    // picture's size, so the card's last step only ever shrinks by less than one factor and
    // its blend stays within one screen pixel of each page pixel's border. 1 where the
    // picture is smaller than the page (that the processor averages instead).
    int factor_across = 1;
    int factor_down = 1;
};

// The 4:3 picture of an image of image_width x image_height pixels in a window of
// window_width x window_height pixels, centred.
Picture fit_picture(int window_width, int window_height, int image_width, int image_height,
                    Scaling scaling);

// Along one axis, the page pixels each picture pixel shows: `count` of them from `first`,
// with weights (of 256, summing to 256) at `weights` in the table's weight list. A picture
// pixel wholly inside one page pixel has just that one, at 256.
struct Taps {
    int first = 0;
    int count = 0;
    int weights = 0;
};
struct AxisWeights {
    std::vector<Taps> taps;  // one per picture pixel
    std::vector<std::uint16_t> weights;
};
// Each picture pixel covers page_size / picture_size page pixels; each page pixel it touches
// weighs by how much of it that pixel covers.
AxisWeights axis_weights(int page_size, int picture_size);

// The picture's weight tables, made once for a picture and page size.
struct PictureWeights {
    Picture picture;
    int page_width = 0;
    int page_height = 0;
    AxisWeights across;
    AxisWeights down;
};
PictureWeights picture_weights(const Picture& picture, int page_width, int page_height);

// Where draw_picture draws: 32-bit pixels (in the machine's byte order), `pitch` bytes from
// one line to the next, each colour component at its shift; `alpha_mask` is set in every
// pixel. `pixels` is the picture's top left pixel.
struct PixelTarget {
    std::uint8_t* pixels = nullptr;
    int pitch = 0;
    int red_shift = 0;
    int green_shift = 8;
    int blue_shift = 16;
    std::uint32_t alpha_mask = 0;
};

// A target of bytes red, green, blue, alpha in memory (SDL's RGBA32), whatever the machine's
// byte order, `width` pixels a line.
inline PixelTarget rgba_bytes_target(std::uint8_t* pixels, int width) {
    const bool little = std::endian::native == std::endian::little;
    PixelTarget target;
    target.pixels = pixels;
    target.pitch = width * 4;
    target.red_shift = little ? 0 : 24;
    target.green_shift = little ? 8 : 16;
    target.blue_shift = little ? 16 : 8;
    target.alpha_mask = little ? 0xFF000000U : 0xFFU;
    return target;
}

// The page's pixels drawn at the picture's size, lines first_line to end_line - 1 of the
// picture, and of them only columns first_column to end_column - 1 (all of them by default).
// For drawing without a graphics card: a line that shows the same page lines as the one
// above it is copied from it.
void draw_picture(const Image& page, const PictureWeights& weights, const PixelTarget& target,
                  int first_line, int end_line, int first_column = 0,
                  int end_column = std::numeric_limits<int>::max());
// The whole picture as RGBA bytes.
void draw_picture(const Image& page, const Picture& picture, Image& out);
// The picture's lines that show anything of page lines first_page_line to end_page_line - 1
// (a border line blending two text rows belongs to both).
struct LineRange {
    int first = 0;
    int end = 0;
};
LineRange picture_lines(const PictureWeights& weights, int first_page_line, int end_page_line);
// Across, the same: the picture's columns that show anything of page columns
// first_page_column to end_page_column - 1.
LineRange picture_columns(const PictureWeights& weights, int first_page_column,
                          int end_page_column);

// A window size for a screen of screen_width x screen_height usable pixels: the largest
// 4:3 picture that takes up about 85% of the screen's height (869 x 652 on 1366 x 768),
// drawn by the sharp scaler, and no smaller than the smallest window (320 x 240).
struct WindowSize {
    int width = 0;
    int height = 0;
};
WindowSize first_window_size(int screen_width, int screen_height, int image_height);

}  // namespace zemvo
