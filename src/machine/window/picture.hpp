// SPDX-License-Identifier: GPL-2.0-or-later
// Where the page goes in the window. A PC monitor showed the 40 x 25 text mode as a 4:3
// picture, so the page's pixels (320 x 400 for 8 x 16 glyphs) were wider than tall. Here
// the picture keeps 4:3; its height is a whole multiple of the page's lines, so every glyph
// row is the same number of screen lines, and black bars fill what is left of the window.
// Across, the page is first enlarged by the largest whole factor that fits and then
// stretched smoothly the small rest of the way, so glyph columns stay sharp as well.
#pragma once

#include <cstdint>

#include "machine/render/page_image.hpp"

namespace zemvo {

struct Picture {
    int x = 0;  // the picture's place and size in the window's pixels
    int y = 0;
    int width = 0;
    int height = 0;
    // The whole factors the page is enlarged by before the last smooth stretch to
    // width x height (across; down it is exact).
    int factor_across = 1;
    int factor_down = 1;
};

// The 4:3 picture of an image of image_width x image_height pixels in a window of
// window_width x window_height pixels. A window smaller than the image gets the largest
// 4:3 picture that fits, scaled smoothly.
Picture fit_picture(int window_width, int window_height, int image_width, int image_height);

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

// The page's pixels drawn at the picture's size, lines first_line to end_line - 1 of the
// picture, as a graphics card draws them with two steps (whole factors, then the smooth
// stretch): down, each page line repeats factor_down times; across, an output pixel takes its
// page pixel, blended with the next one only where the stretch falls between two of the
// whole-factor pixels. For drawing without a graphics card, in one pass.
void draw_picture(const Image& page, const Picture& picture, const PixelTarget& target,
                  int first_line, int end_line);
// The whole picture as RGBA bytes.
void draw_picture(const Image& page, const Picture& picture, Image& out);
// The picture's lines that show page lines first_page_line to end_page_line - 1.
struct LineRange {
    int first = 0;
    int end = 0;
};
LineRange picture_lines(const Picture& picture, int page_height, int first_page_line,
                        int end_page_line);

// A window size for a screen of screen_width x screen_height usable pixels: the largest
// whole-factor picture that takes up at most 85% of the screen's height (at least the
// page's own size).
struct WindowSize {
    int width = 0;
    int height = 0;
};
WindowSize first_window_size(int screen_width, int screen_height, int image_height);

}  // namespace zemvo
