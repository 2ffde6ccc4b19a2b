// SPDX-License-Identifier: GPL-2.0-or-later
// A PNG file decoded by libpng into RGBA pixels, for tests that check written pictures.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "render/page_image.hpp"

namespace zemvo::testing {

// The picture in the file; a file libpng cannot read or decode fails the test.
inline Image read_png(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    Image image;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        ADD_FAILURE() << "libpng cannot read " << path << ": " << png.message;
        return image;
    }
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "libpng cannot decode " << path << ": " << png.message;
    }
    return image;
}

}  // namespace zemvo::testing
