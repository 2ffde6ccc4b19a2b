// SPDX-License-Identifier: GPL-2.0-or-later
// The page as pixels: glyphs at their cells, the attribute's colours, blink and the cursor.
#include "render/page_image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace zemvo {
namespace {

using Page = std::array<std::uint8_t, page_bytes>;

Page blank_page() {
    Page page{};
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = 0x20;
        page[i + 1] = 0x07;
    }
    return page;
}

void put(Page& page, int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const std::size_t at = (static_cast<std::size_t>(row) * page_columns + column) * 2;
    page[at] = character;
    page[at + 1] = attribute;
}

constexpr Rgb black{0, 0, 0};

// Every pixel of the cell is `set` where the glyph (or the cursor) has ink, else `clear`.
void expect_cell(const Image& image, const Font& font, int row, int column, std::uint8_t character,
                 Rgb set, Rgb clear, const char* what) {
    for (int y = 0; y < font.height(); ++y) {
        for (int x = 0; x < font.width(); ++x) {
            const Rgb want = font.pixel(character, x, y) ? set : clear;
            const Rgb got = image.at(column * font.width() + x, row * font.height() + y);
            ASSERT_EQ(got, want) << what << " at pixel " << x << "," << y;
        }
    }
}

TEST(PageImage, EachCellShowsItsGlyphInTheAttributesColours) {
    const Font font = builtin_font();
    struct Case {
        std::uint8_t attribute;
        bool blink_shown;
        Rgb foreground;
        Rgb background;
    };
    const Case cases[] = {
        {0x02, true, {0x00, 0xAA, 0x00}, black},                // the game's green
        {0x06, true, {0xAA, 0x55, 0x00}, black},                // brown, not dark yellow
        {0x0C, true, {0xFF, 0x55, 0x55}, black},                // light red
        {0x1E, true, {0xFF, 0xFF, 0x55}, {0x00, 0x00, 0xAA}},   // yellow on blue
        {0x8F, true, {0xFF, 0xFF, 0xFF}, black},                // blinking, in its shown half
        {0x8F, false, black, black},                            // blinking, hidden: background only
        {0xF1, false, {0xAA, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA}},  // bit 7 is blink, not bright
        {0xF1, true, {0x00, 0x00, 0xAA}, {0xAA, 0xAA, 0xAA}},
        {0x4F, false, {0xFF, 0xFF, 0xFF}, {0xAA, 0x00, 0x00}},  // no blink bit: the phase is moot
    };
    for (const Case& c : cases) {
        Page page = blank_page();
        put(page, 7, 13, 0x02, c.attribute);   // the smiley
        put(page, 24, 39, 0xC9, c.attribute);  // a frame corner in the last cell
        Image image;
        PageLook look;
        look.blink_shown = c.blink_shown;
        render_page(page, font, look, image);
        ASSERT_EQ(image.width, 320);
        ASSERT_EQ(image.height, 400);
        expect_cell(image, font, 7, 13, 0x02, c.foreground, c.background, "smiley");
        expect_cell(image, font, 24, 39, 0xC9, c.foreground, c.background, "corner");
        // The neighbours are untouched grey blanks: black.
        expect_cell(image, font, 7, 12, 0x20, black, black, "left neighbour");
        expect_cell(image, font, 8, 13, 0x20, black, black, "cell below");
    }
}

TEST(PageImage, TheCursorUnderlinesItsCellInTheForeground) {
    const Font font = builtin_font();
    Page page = blank_page();
    put(page, 12, 30, 0x5F, 0x02);
    put(page, 0, 0, 0x20, 0x0E);
    for (const int row : {12, 0}) {
        const int column = row == 12 ? 30 : 0;
        const Rgb ink = row == 12 ? Rgb{0x00, 0xAA, 0x00} : Rgb{0xFF, 0xFF, 0x55};
        PageLook look;
        look.cursor = PageLook::CursorCell{row, column};
        Image image;
        render_page(page, font, look, image);
        for (int y = 12; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(image.at(column * 8 + x, row * 16 + y), ink)
                    << row << ": " << x << "," << y;
            }
        }
        // Above the underline the cell is its glyph as usual.
        const std::uint8_t character = page[(row * 40 + column) * 2];
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 8; ++x) {
                const Rgb want = font.pixel(character, x, y) ? ink : black;
                ASSERT_EQ(image.at(column * 8 + x, row * 16 + y), want) << x << "," << y;
            }
        }
        // No other cell has it.
        expect_cell(image, font, 5, 5, 0x20, black, black, "elsewhere");
    }
}

TEST(PageImage, ARowRangeDrawsOnlyThoseRows) {
    const Font font = builtin_font();
    Page before = blank_page();
    Page after = blank_page();
    for (int column = 0; column < 40; ++column) {
        for (int row = 0; row < 25; ++row) {
            put(after, row, column, 0xDB, static_cast<std::uint8_t>(1 + row % 15));
        }
    }
    Image image;
    render_page(before, font, PageLook{}, image);
    render_page(after, font, PageLook{}, image, 10, 12);
    for (int row = 0; row < 25; ++row) {
        const bool drawn = row == 10 || row == 11;
        const Rgb want = drawn ? text_palette[static_cast<std::size_t>(1 + row % 15)] : black;
        EXPECT_EQ(image.at(3, row * 16 + 5), want) << row;
    }
}

TEST(PageImage, CellsTakeTheFontsSize) {
    // A 9 x 14 font of full blocks: the page is 360 x 350 and cell (1, 2) starts at 18, 14.
    std::vector<std::uint8_t> rows(256 * 14 * 2, 0xFF);
    const Font font(9, 14, rows);
    Page page = blank_page();
    put(page, 1, 2, 0xDB, 0x04);
    Image image;
    render_page(page, font, PageLook{}, image);
    ASSERT_EQ(image.width, 360);
    ASSERT_EQ(image.height, 350);
    constexpr Rgb red{0xAA, 0x00, 0x00};
    constexpr Rgb grey{0xAA, 0xAA, 0xAA};
    EXPECT_EQ(image.at(18, 14), red);
    EXPECT_EQ(image.at(26, 27), red);
    EXPECT_EQ(image.at(17, 14), grey);  // the blank before it, all ink in this font
    EXPECT_EQ(image.at(27, 14), grey);
    EXPECT_EQ(image.at(18, 28), grey);
}

}  // namespace
}  // namespace zemvo
