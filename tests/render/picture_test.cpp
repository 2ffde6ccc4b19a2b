// SPDX-License-Identifier: GPL-2.0-or-later
// The page's 4:3 picture in windows of every shape.
#include "render/picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zemvo {
namespace {

TEST(Picture, FourByThreeCentredWithBlackBars) {
    struct Case {
        int window_width, window_height;
        Scaling scaling;
        Picture want;
    };
    constexpr Scaling fit = Scaling::fit;
    constexpr Scaling integer = Scaling::integer;
    const Case cases[] = {
        {800, 600, fit, {0, 0, 800, 600, 3, 2}},
        {800, 600, integer, {133, 100, 533, 400, 2, 1}},
        {1000, 750, fit, {0, 0, 1000, 750, 4, 2}},
        {1000, 750, integer, {233, 175, 533, 400, 2, 1}},
        {1366, 768, fit, {171, 0, 1024, 768, 4, 2}},  // a laptop's whole height
        {1366, 768, integer, {416, 184, 533, 400, 2, 1}},
        {1920, 1080, fit, {240, 0, 1440, 1080, 5, 3}},
        {1920, 1080, integer, {426, 140, 1067, 800, 4, 2}},
        {2560, 1440, integer, {480, 120, 1600, 1200, 5, 3}},  // exact: 5 across, 3 down
        {640, 480, fit, {0, 0, 640, 480, 2, 2}},
        {640, 480, integer, {53, 40, 533, 400, 2, 1}},
        // Narrower than 4:3: bars above and below; shorter than the page: the same either way.
        {400, 900, fit, {0, 300, 400, 300, 2, 1}},
        {400, 900, integer, {0, 300, 400, 300, 2, 1}},
        {320, 240, fit, {0, 0, 320, 240, 1, 1}},
        {320, 240, integer, {0, 0, 320, 240, 1, 1}},
        {3000, 500, integer, {1233, 50, 533, 400, 2, 1}},
        {640, 200, fit, {186, 0, 267, 200, 1, 1}},
        {0, 0, fit, {0, 0, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const Picture got = fit_picture(c.window_width, c.window_height, 320, 400, c.scaling);
        const auto name = ::testing::Message() << c.window_width << "x" << c.window_height
                                               << (c.scaling == fit ? " fit" : " integer");
        EXPECT_EQ(got.x, c.want.x) << name;
        EXPECT_EQ(got.y, c.want.y) << name;
        EXPECT_EQ(got.width, c.want.width) << name;
        EXPECT_EQ(got.height, c.want.height) << name;
        EXPECT_EQ(got.factor_across, c.want.factor_across) << name;
        EXPECT_EQ(got.factor_down, c.want.factor_down) << name;
    }
}

TEST(Picture, AlwaysInsideTheWindowAndFourByThree) {
    for (const Scaling scaling : {Scaling::fit, Scaling::integer}) {
        for (int width = 50; width <= 4000; width += 37) {
            for (int height = 50; height <= 2500; height += 29) {
                const Picture p = fit_picture(width, height, 320, 400, scaling);
                ASSERT_GE(p.x, 0);
                ASSERT_GE(p.y, 0);
                ASSERT_LE(p.x + p.width, width);
                ASSERT_LE(p.y + p.height, height);
                ASSERT_LE(std::abs(p.width * 3 - p.height * 4), 4) << width << "x" << height;
                // Filling: one side of the window is the picture's, give or take the rounding
                // of 4:3.
                if (scaling == Scaling::fit) {
                    ASSERT_TRUE(p.height == height || p.width >= width - 1)
                        << width << "x" << height;
                } else if (p.height >= 400) {
                    ASSERT_EQ(p.height % 400, 0) << width << "x" << height;
                }
                // The card's whole factors cover the picture by less than one factor more.
                if (p.width >= 320 && p.height >= 400) {
                    ASSERT_GE(320 * p.factor_across, p.width);
                    ASSERT_LT(320 * (p.factor_across - 1), p.width);
                    ASSERT_GE(400 * p.factor_down, p.height);
                    ASSERT_LT(400 * (p.factor_down - 1), p.height);
                }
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
        {1280, 1024, {1160, 870}},
        {1366, 768, {869, 652}},
        {1920, 1080, {1224, 918}},
        {3840, 2160, {2448, 1836}},
        {640, 480, {544, 408}},
        {800, 1080, {760, 570}},  // narrower than 4:3: the width, less a margin
        {300, 200, {320, 240}},   // never below the smallest window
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

// The picture sizes the draw tests run through: whole factors, fractions between them, and
// pictures smaller than the page (the 400 x 900 and 320 x 240 windows, and half size).
const std::pair<int, int> picture_sizes[] = {{640, 800}, {960, 1200}, {320, 400},   {533, 400},
                                             {800, 600}, {1000, 750}, {1440, 1080}, {400, 300},
                                             {320, 240}, {160, 200}};

Picture picture_of(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    return picture;
}

TEST(Picture, EachPicturePixelsWeightsAddUpToOne) {
    for (const auto& [page_size, picture_size] : {std::pair{320, 533},
                                                  {400, 300},
                                                  {320, 1440},
                                                  {400, 1080},
                                                  {320, 240},
                                                  {400, 200},
                                                  {400, 57},
                                                  {320, 320},
                                                  {320, 999}}) {
        const AxisWeights axis = axis_weights(page_size, picture_size);
        ASSERT_EQ(axis.taps.size(), static_cast<std::size_t>(picture_size));
        int end_before = 0;
        for (const Taps& taps : axis.taps) {
            ASSERT_GE(taps.count, 1);
            // Enlarged, only a screen pixel on a page pixel's border blends: two of them.
            if (picture_size >= page_size) {
                ASSERT_LE(taps.count, 2) << page_size << " to " << picture_size;
            }
            ASSERT_GE(taps.first, 0);
            ASSERT_LE(taps.first + taps.count, page_size);
            // Every page pixel is read by some picture pixel: nothing is dropped.
            ASSERT_LE(taps.first, end_before) << page_size << " to " << picture_size;
            end_before = std::max(end_before, taps.first + taps.count);
            int sum = 0;
            for (int k = 0; k < taps.count; ++k) {
                sum += axis.weights[static_cast<std::size_t>(taps.weights + k)];
            }
            ASSERT_EQ(sum, 256) << page_size << " to " << picture_size;
        }
        ASSERT_EQ(end_before, page_size);
    }
}

TEST(Picture, SharpAtEverySize) {
    const Image page = striped_page();
    for (const auto& [width, height] : picture_sizes) {
        Image out;
        draw_picture(page, picture_of(width, height), out);
        ASSERT_EQ(out.width, width);
        ASSERT_EQ(out.height, height);
        if (width < 320 || height < 400) {
            continue;  // smaller than the page: averaged, below
        }
        // A screen pixel wholly inside one page pixel shows it exactly; at whole factors
        // that is every screen pixel, as nearest-neighbour would draw them.
        const bool whole = width % 320 == 0 && height % 400 == 0;
        for (int y = 0; y < height; ++y) {
            const bool inside_down = y * 400 / height == ((y + 1) * 400 - 1) / height;
            for (int x = 0; x < width; ++x) {
                const bool inside_across = x * 320 / width == ((x + 1) * 320 - 1) / width;
                if (whole || (inside_down && inside_across)) {
                    ASSERT_EQ(out.at(x, y), page.at(x * 320 / width, y * 400 / height))
                        << width << "x" << height << " at " << x << "," << y;
                }
            }
        }
    }
}

// A black page with white pixels at the page lines `lines` of the cell at row 1, column 1,
// across its eight columns where `columns` has a bit.
Image page_with(const std::vector<std::pair<int, std::uint8_t>>& lines) {
    Image page;
    page.width = 320;
    page.height = 400;
    page.rgba.assign(320 * 400 * 4, 0);
    for (std::size_t i = 3; i < page.rgba.size(); i += 4) {
        page.rgba[i] = 255;
    }
    for (const auto& [line, columns] : lines) {
        for (int x = 0; x < 8; ++x) {
            if ((columns & (0x80 >> x)) != 0) {
                const std::size_t at = ((16 + static_cast<std::size_t>(line)) * 320 + 8 + x) * 4;
                page.rgba[at] = page.rgba[at + 1] = page.rgba[at + 2] = 255;
            }
        }
    }
    return page;
}

TEST(Picture, ShrinkingKeepsAOneLineStroke) {
    for (const auto& [width, height] : picture_sizes) {
        if (height >= 400) {
            continue;
        }
        for (int line = 0; line < 16; ++line) {
            // A stroke one page line high (the bar of an "A", the top of a "0").
            const Image page = page_with({{line, 0xFF}});
            Image out;
            draw_picture(page, picture_of(width, height), out);
            int brightest = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    brightest = std::max(brightest, static_cast<int>(out.at(x, y).green));
                }
            }
            // Still there (at worst shared by two screen lines, each with its share of the
            // stroke), and lighter than the page's white: it shares its screen line.
            EXPECT_GE(brightest, 64) << width << "x" << height << " line " << line;
            EXPECT_LT(brightest, 255) << width << "x" << height << " line " << line;
        }
    }
    // At half size the stroke is one screen line at half brightness.
    Image out;
    draw_picture(page_with({{6, 0xFF}}), picture_of(160, 200), out);
    EXPECT_EQ(out.at(5, 11).green, 128);
    EXPECT_EQ(out.at(5, 10).green, 0);
    EXPECT_EQ(out.at(5, 12).green, 0);
}

TEST(Picture, GlyphsThatDifferInOneLineStillDifferShrunk) {
    // "0" against a glyph with one line more or less, a line at a time.
    const std::vector<std::pair<int, std::uint8_t>> zero = {
        {2, 0x7C}, {3, 0xC6}, {4, 0xC6}, {5, 0xCE},  {6, 0xDE},
        {7, 0xF6}, {8, 0xE6}, {9, 0xC6}, {10, 0xC6}, {11, 0x7C}};
    for (const auto& [width, height] : picture_sizes) {
        if (height >= 400) {
            continue;
        }
        Image plain;
        draw_picture(page_with(zero), picture_of(width, height), plain);
        for (int line = 0; line < 16; ++line) {
            auto other = zero;
            other.emplace_back(line, 0x10);  // one pixel more
            Image changed;
            draw_picture(page_with(other), picture_of(width, height), changed);
            const bool lit = std::any_of(zero.begin(), zero.end(), [&](const auto& l) {
                return l.first == line && (l.second & 0x10) != 0;
            });
            if (!lit) {
                EXPECT_NE(plain.rgba, changed.rgba) << width << "x" << height << " line " << line;
            }
        }
    }
}

TEST(Picture, ChangedRowsRedrawEveryLineTheyShowIn) {
    const Image before = striped_page();
    for (const auto& [width, height] : picture_sizes) {
        const PictureWeights weights = picture_weights(picture_of(width, height), 320, 400);
        // Text rows 3 to 5 change; the rest of the page stays.
        Image after = before;
        for (std::size_t i = 3 * 16 * 320 * 4; i < 6 * 16 * 320 * 4; i += 4) {
            after.rgba[i] = static_cast<std::uint8_t>(~after.rgba[i]);
        }
        Image want;
        draw_picture(after, picture_of(width, height), want);
        Image shown;
        draw_picture(before, picture_of(width, height), shown);
        PixelTarget target;
        target.pixels = shown.rgba.data();
        target.pitch = width * 4;
        target.alpha_mask = 0xFF000000U;
        const LineRange lines = picture_lines(weights, 3 * 16, 6 * 16);
        Image untouched = shown;
        draw_picture(after, weights, target, lines.first, lines.end);
        ASSERT_EQ(shown.rgba, want.rgba) << width << "x" << height;
        // And no line beyond those was drawn at all.
        for (int y = 0; y < height; ++y) {
            if (y < lines.first || y >= lines.end) {
                const auto at = static_cast<std::ptrdiff_t>(y) * width * 4;
                ASSERT_TRUE(std::equal(shown.rgba.begin() + at, shown.rgba.begin() + at + width * 4,
                                       untouched.rgba.begin() + at));
            }
        }
        // The rows' ranges meet: each text row's lines start at or before the last one's end.
        int end_before = 0;
        for (int row = 0; row < 25; ++row) {
            const LineRange row_lines = picture_lines(weights, row * 16, (row + 1) * 16);
            ASSERT_LE(row_lines.first, end_before) << width << "x" << height << " row " << row;
            ASSERT_GT(row_lines.end, row_lines.first);
            end_before = row_lines.end;
        }
        ASSERT_EQ(end_before, height);
    }
}

TEST(Picture, ChangedCellsRedrawEveryPixelTheyShowInAndNoOther) {
    const Image before = striped_page();
    for (const auto& [width, height] : picture_sizes) {
        const PictureWeights weights = picture_weights(picture_of(width, height), 320, 400);
        // Cells of rows 3 to 5, columns 10 to 13 change; the rest of the page stays.
        Image after = before;
        for (int y = 3 * 16; y < 6 * 16; ++y) {
            for (int x = 10 * 8; x < 14 * 8; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * 320 + x) * 4;
                after.rgba[at] = static_cast<std::uint8_t>(~after.rgba[at]);
            }
        }
        Image want;
        draw_picture(after, picture_of(width, height), want);
        Image shown;
        draw_picture(before, picture_of(width, height), shown);
        const Image untouched = shown;
        const LineRange lines = picture_lines(weights, 3 * 16, 6 * 16);
        const LineRange columns = picture_columns(weights, 10 * 8, 14 * 8);
        draw_picture(after, weights, rgba_bytes_target(shown.rgba.data(), width), lines.first,
                     lines.end, columns.first, columns.end);
        ASSERT_EQ(shown.rgba, want.rgba) << width << "x" << height;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (y >= lines.first && y < lines.end && x >= columns.first && x < columns.end) {
                    continue;
                }
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
                ASSERT_TRUE(std::equal(shown.rgba.begin() + at, shown.rgba.begin() + at + 4,
                                       untouched.rgba.begin() + at))
                    << width << "x" << height << ": pixel " << x << "," << y << " drawn";
            }
        }
        // The columns' ranges meet as the rows' do.
        int end_before = 0;
        for (int column = 0; column < 40; ++column) {
            const LineRange range = picture_columns(weights, column * 8, (column + 1) * 8);
            ASSERT_LE(range.first, end_before) << width << "x" << height << " column " << column;
            ASSERT_GT(range.end, range.first);
            end_before = range.end;
        }
        ASSERT_EQ(end_before, width);
    }
}

}  // namespace
}  // namespace zemvo
