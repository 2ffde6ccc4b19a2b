// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the page written as PNG and read back with libpng.
#include "capture/png_writer.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "read_png.hpp"

namespace zemvo {
namespace {

std::filesystem::path scratch(const std::string& name) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("zemvo-png-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder / name;
}

using testing::read_png;

// The pHYs chunk's pixels per unit across and down, or 0, 0 when there is none.
std::pair<std::uint32_t, std::uint32_t> physical(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const auto at = bytes.find("pHYs");
    if (at == std::string::npos) {
        return {0, 0};
    }
    auto be32 = [&](std::size_t i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            v = v << 8 | static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
        }
        return v;
    };
    return {be32(at + 4), be32(at + 8)};
}

TEST(PngWriter, APageReadsBackPixelForPixelWithItsAspect) {
    std::array<std::uint8_t, page_bytes> page{};
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = static_cast<std::uint8_t>(i / 2);      // every glyph
        page[i + 1] = static_cast<std::uint8_t>(i / 7);  // and many colours
    }
    Image image;
    render_page(page, builtin_font(), PageLook{}, image);
    const auto path = scratch("page.png").string();
    const PixelAspect aspect = four_by_three_pixel(image);
    EXPECT_EQ(aspect.width, 5);  // 320 x 400 on a 4:3 screen: pixels 5 wide to 3 high
    EXPECT_EQ(aspect.height, 3);
    write_png(path, image, aspect.width, aspect.height);
    const Image back = read_png(path);
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_TRUE(back.rgba == image.rgba);
    // Wider pixels: fewer of them to the unit across than down.
    EXPECT_EQ(physical(path), (std::pair<std::uint32_t, std::uint32_t>{3, 5}));

    // Square pixels say nothing about their shape.
    const auto square = scratch("square.png").string();
    write_png(square, image);
    EXPECT_EQ(physical(square), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_TRUE(read_png(square).rgba == image.rgba);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(PngWriter, AFailedWriteNamesTheFileAndLeavesNothingBehind) {
    Image image;
    image.width = 2;
    image.height = 1;
    image.rgba = {1, 2, 3, 255, 4, 5, 6, 255};
    const auto folder = scratch("");
    const std::string missing = (folder / "no-such-folder" / "shot.png").string();
    try {
        write_png(missing, image);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
    }
    // A folder in the way of the final name: the temporary file is written, the rename fails.
    const auto in_the_way = folder / "taken.png";
    std::filesystem::create_directories(in_the_way / "inside");
    EXPECT_THROW(write_png(in_the_way.string(), image), std::runtime_error);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1U);  // only the folder that was in the way
    EXPECT_THROW(write_png((folder / "empty.png").string(), Image{}), std::runtime_error);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zemvo
