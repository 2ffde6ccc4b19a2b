// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/window/picture.hpp"

#include <algorithm>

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

WindowSize first_window_size(int screen_width, int screen_height, int image_height) {
    int factor = std::max(1, screen_height * 85 / 100 / image_height);
    while (factor > 1 && four_thirds_of(factor * image_height) > screen_width) {
        --factor;
    }
    return WindowSize{four_thirds_of(factor * image_height), factor * image_height};
}

}  // namespace zemvo
