// SPDX-License-Identifier: GPL-2.0-or-later
// The name prompt's underscores drawn apart in the picture, the page's bytes untouched.
#include "render/name_slots.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zemvo {
namespace {

using Page = std::array<std::uint8_t, page_bytes>;

Page prompt_page() {
    Page page{};
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = 0x20;
        page[i + 1] = 0x07;
    }
    // "New High Score: ____" as the game leaves it with one character typed: "A___".
    const char* slots = "A___";
    for (int i = 0; i < 4; ++i) {
        const auto at = static_cast<std::size_t>(cell_at(12, 30 + i));
        page[at] = static_cast<std::uint8_t>(slots[i]);
        page[at + 1] = 0x1E;  // yellow on blue: the gap shows the cell's own background
    }
    const auto after = static_cast<std::size_t>(cell_at(12, 34));
    page[after] = '_';  // an underscore beside the slots is not one of them
    return page;
}

TEST(NameSlots, EachUnderscoreIsDrawnAPixelShortAtBothEnds) {
    const Font font = builtin_font();
    ASSERT_TRUE(slots_run_together(font)) << "the built-in font's underscore spans its cell";
    const Page page = prompt_page();
    Image plain;
    render_page(page, font, PageLook{}, plain);
    Image apart = plain;
    draw_slots_apart(page, font, 12, 30, 4, apart);

    const Rgb ink = text_palette[0x0E];
    const Rgb paper = text_palette[0x01];
    std::vector<int> stroke_lines;
    for (int y = 0; y < font.height(); ++y) {
        if (font.pixel('_', 0, y) && font.pixel('_', font.width() - 1, y)) {
            stroke_lines.push_back(y);
        }
    }
    ASSERT_FALSE(stroke_lines.empty());
    for (int column = 31; column < 34; ++column) {
        const int left = column * font.width();
        const int right = left + font.width() - 1;
        for (const int y : stroke_lines) {
            const int line = 12 * font.height() + y;
            EXPECT_EQ(apart.at(left, line), paper) << column;
            EXPECT_EQ(apart.at(right, line), paper) << column;
            EXPECT_EQ(apart.at(left + 1, line), ink) << column;
            EXPECT_EQ(apart.at(right - 1, line), ink) << column;
        }
    }
    // Nothing else changed: the typed letter, the underscore beside the slots, the rest.
    int differing = 0;
    for (int y = 0; y < plain.height; ++y) {
        for (int x = 0; x < plain.width; ++x) {
            differing += plain.at(x, y) == apart.at(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, static_cast<int>(3 * 2 * stroke_lines.size()));
}

TEST(NameSlots, NothingOutsideThePageOrInAFontWhoseUnderscoreStopsShort) {
    const Font font = builtin_font();
    const Page page = prompt_page();
    Image plain;
    render_page(page, font, PageLook{}, plain);
    for (const auto& [row, column, length] :
         {std::array{-1, 30, 4}, {25, 30, 4}, {12, 38, 4}, {12, -3, 2}}) {
        Image image = plain;
        draw_slots_apart(page, font, row, column, length, image);
        EXPECT_EQ(image.rgba, plain.rgba) << row << "," << column;
    }
    // A font of 8 x 2 whose underscore leaves both sides blank already.
    std::vector<std::uint8_t> rows(256 * 2, 0);
    rows['_' * 2 + 1] = 0x7E;
    const Font narrow_stroke(8, 2, rows);
    EXPECT_FALSE(slots_run_together(narrow_stroke));
}

}  // namespace
}  // namespace zemvo
