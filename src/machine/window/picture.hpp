// SPDX-License-Identifier: GPL-2.0-or-later
// Where the page goes in the window. A PC monitor showed the 40 x 25 text mode as a 4:3
// picture, so the page's pixels (320 x 400 for 8 x 16 glyphs) were wider than tall. Here
// the picture keeps 4:3; its height is a whole multiple of the page's lines, so every glyph
// row is the same number of screen lines, and black bars fill what is left of the window.
// Across, the page is first enlarged by the largest whole factor that fits and then
// stretched smoothly the small rest of the way, so glyph columns stay sharp as well.
#pragma once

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

// The page's pixels drawn at the picture's size, as the graphics card draws them with two
// steps (whole factors, then the smooth stretch): down, each page line repeats
// factor_down times; across, an output pixel takes its page pixel, blended with the next
// one only where the stretch falls between two of the whole-factor pixels. For renderers
// without a graphics card, where this one pass costs a fraction of SDL's two.
void draw_picture(const Image& page, const Picture& picture, Image& out);

// A window size for a screen of screen_width x screen_height usable pixels: the largest
// whole-factor picture that takes up at most 85% of the screen's height (at least the
// page's own size).
struct WindowSize {
    int width = 0;
    int height = 0;
};
WindowSize first_window_size(int screen_width, int screen_height, int image_height);

}  // namespace zemvo
