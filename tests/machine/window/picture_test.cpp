// SPDX-License-Identifier: GPL-2.0-or-later
// The page's 4:3 picture in windows of every shape.
#include "machine/window/picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zemvo {
namespace {

TEST(Picture, WholeFactorsCentredWithBlackBars) {
    struct Case {
        int window_width, window_height;
        Picture want;
    };
    const Case cases[] = {
        {1067, 800, {0, 0, 1067, 800, 3, 2}},        // the window made for a 1280 x 1024 screen
        {1920, 1080, {426, 140, 1067, 800, 3, 2}},   // full HD: bars all round
        {2560, 1440, {480, 120, 1600, 1200, 5, 3}},  // exact: 5 across, 3 down
        {800, 800, {133, 200, 533, 400, 1, 1}},      // too narrow for twice: once
        {3000, 500, {1233, 50, 533, 400, 1, 1}},
        {400, 300, {0, 0, 400, 300, 1, 1}},  // smaller than the page: smooth fit
        {640, 200, {186, 0, 267, 200, 1, 1}},
        {0, 0, {0, 0, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const Picture got = fit_picture(c.window_width, c.window_height, 320, 400);
        EXPECT_EQ(got.x, c.want.x) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(got.y, c.want.y) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(got.width, c.want.width) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(got.height, c.want.height) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(got.factor_across, c.want.factor_across)
            << c.window_width << "x" << c.window_height;
        EXPECT_EQ(got.factor_down, c.want.factor_down) << c.window_width << "x" << c.window_height;
    }
}

TEST(Picture, AlwaysInsideTheWindowAndFourByThree) {
    for (int width = 50; width <= 4000; width += 37) {
        for (int height = 50; height <= 2500; height += 29) {
            const Picture p = fit_picture(width, height, 320, 400);
            ASSERT_GE(p.x, 0);
            ASSERT_GE(p.y, 0);
            ASSERT_LE(p.x + p.width, width);
            ASSERT_LE(p.y + p.height, height);
            ASSERT_LE(std::abs(p.width * 3 - p.height * 4), 4) << width << "x" << height;
            if (p.height >= 400) {
                ASSERT_EQ(p.height % 400, 0) << width << "x" << height;  // every glyph row alike
                ASSERT_EQ(p.height, 400 * p.factor_down);
                ASSERT_LE(320 * p.factor_across, p.width);  // only ever stretched, never shrunk
                ASSERT_GT(320 * (p.factor_across + 1), p.width);
            }
        }
    }
}

TEST(Picture, TheFirstWindowFitsTheScreen) {
    struct Case {
        int screen_width, screen_height;
        WindowSize want;
    };
    const Case cases[] = {
        {1280, 1024, {1067, 800}},  {1366, 768, {533, 400}}, {1920, 1080, {1067, 800}},
        {3840, 2160, {2133, 1600}}, {640, 480, {533, 400}},  // never below the page's own lines
    };
    for (const Case& c : cases) {
        const WindowSize got = first_window_size(c.screen_width, c.screen_height, 400);
        EXPECT_EQ(got.width, c.want.width) << c.screen_width << "x" << c.screen_height;
        EXPECT_EQ(got.height, c.want.height) << c.screen_width << "x" << c.screen_height;
    }
}

}  // namespace
}  // namespace zemvo

namespace zemvo {
namespace {

// A page image whose every pixel differs from its neighbours across and down.
Image striped_page() {
    Image page;
    page.width = 320;
    page.height = 400;
    page.rgba.resize(320 * 400 * 4);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * 320 + x) * 4;
            page.rgba[at] = static_cast<std::uint8_t>(x * 37 + y);
            page.rgba[at + 1] = static_cast<std::uint8_t>(y * 11);
            page.rgba[at + 2] = static_cast<std::uint8_t>((x & 1) != 0 ? 255 : 0);
            page.rgba[at + 3] = 255;
        }
    }
    return page;
}

TEST(Picture, DrawnByTheProcessorEachPagePixelKeepsItsColour) {
    const Image page = striped_page();
    for (const auto& [window_width, window_height] :
         {std::pair{1067, 800}, {1600, 1200}, {1920, 1080}, {800, 800}, {400, 300}}) {
        const Picture picture = fit_picture(window_width, window_height, 320, 400);
        Image out;
        draw_picture(page, picture, out);
        ASSERT_EQ(out.width, picture.width);
        ASSERT_EQ(out.height, picture.height);
        for (int y = 0; y < out.height; ++y) {
            const int source_y = y * 400 / out.height;
            for (int x = 0; x < 320; ++x) {
                // The middle of the page pixel's span across is the page pixel exactly,
                // once it is enlarged by a whole factor before the stretch (below twice the
                // page's lines the picture is only stretched, and smooth all through).
                const int out_x = static_cast<int>((x + 0.5) * out.width / 320);
                if (picture.factor_across > 1) {
                    ASSERT_EQ(out.at(out_x, y), page.at(x, source_y))
                        << window_width << "x" << window_height << " at " << out_x << "," << y;
                }
            }
        }
        // Every output pixel lies between two neighbouring page pixels of its line.
        for (int y = 0; y < out.height; y += 7) {
            const int source_y = y * 400 / out.height;
            for (int x = 0; x < out.width; ++x) {
                const int near = std::min(319, x * 320 / out.width);
                const Rgb got = out.at(x, y);
                const Rgb a = page.at(std::max(0, near - 1), source_y);
                const Rgb b = page.at(std::min(319, near + 1), source_y);
                const Rgb c = page.at(near, source_y);
                auto within = [](int v, int p, int q, int r) {
                    return v >= std::min({p, q, r}) && v <= std::max({p, q, r});
                };
                ASSERT_TRUE(within(got.red, a.red, b.red, c.red) &&
                            within(got.blue, a.blue, b.blue, c.blue))
                    << window_width << "x" << window_height << " at " << x << "," << y;
            }
        }
    }
}

TEST(Picture, ChangedRowsRedrawExactlyTheirLines) {
    const Image page = striped_page();
    for (const auto& [window_width, window_height] :
         {std::pair{1067, 800}, {1600, 1200}, {800, 800}, {400, 300}}) {
        const Picture picture = fit_picture(window_width, window_height, 320, 400);
        Image whole;
        draw_picture(page, picture, whole);
        // The rows' line ranges tile the picture, each the lines that show its 16 page lines.
        int next = 0;
        for (int row = 0; row < 25; ++row) {
            const LineRange lines = picture_lines(picture, 400, row * 16, (row + 1) * 16);
            ASSERT_EQ(lines.first, next) << window_width << "x" << window_height << " row " << row;
            for (int y = lines.first; y < lines.end; ++y) {
                ASSERT_EQ(y * 400 / picture.height / 16, row) << y;
            }
            next = lines.end;
        }
        ASSERT_EQ(next, picture.height);
        // Rows 3 to 5 drawn alone into a picture that holds something else: those lines
        // match the whole drawing, the others are untouched.
        Image part;
        part.width = picture.width;
        part.height = picture.height;
        part.rgba.assign(whole.rgba.size(), 0x11);
        PixelTarget target;
        target.pixels = part.rgba.data();
        target.pitch = part.width * 4;
        target.alpha_mask = 0xFF000000U;
        const LineRange lines = picture_lines(picture, 400, 3 * 16, 6 * 16);
        draw_picture(page, picture, target, lines.first, lines.end);
        for (int y = 0; y < picture.height; y += 1) {
            const bool drawn = y >= lines.first && y < lines.end;
            const std::size_t at = static_cast<std::size_t>(y) * part.width * 4;
            const bool same = std::equal(part.rgba.begin() + static_cast<long>(at),
                                         part.rgba.begin() + static_cast<long>(at) + part.width * 4,
                                         whole.rgba.begin() + static_cast<long>(at));
            ASSERT_EQ(same, drawn) << window_width << "x" << window_height << " line " << y;
        }
    }
}

}  // namespace
}  // namespace zemvo
