// SPDX-License-Identifier: GPL-2.0-or-later
// The renderer's output drawn into a terminal emulator, checked cell by cell against the page.
#include "frontends/terminal/renderer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fixture.hpp"
#include "frontends/terminal/cp437.hpp"
#include "own_sequences.hpp"
#include "screen/frame.hpp"
#include "vt_screen.hpp"

namespace zemvo::terminal {
namespace {

using testing::only_own_sequences;

using testing::VtColour;
using testing::VtScreen;
using PageBytes = Renderer::PageBytes;

// Where the page should stand in a terminal of this size: two columns a cell when 80 columns
// fit; all 25 rows when they fit, else the 24 above the frame's bottom; with a row below for
// the state when there is one to spare, the two centred together.
struct Layout {
    int cell_columns;
    int rows;
    int top;
    int left;
    int state_row;  // -1: in the title
};

Layout layout_for(TerminalSize size) {
    const int cell_columns = size.columns >= 80 ? 2 : 1;
    const int rows = size.rows >= 25 ? 25 : 24;
    const bool state_row = size.rows > rows;
    const int top = (size.rows - rows - (state_row ? 1 : 0)) / 2;
    return Layout{cell_columns, rows, top, (size.columns - 40 * cell_columns) / 2,
                  state_row ? top + rows : -1};
}

// The sixteen colours as an ANSI terminal numbers them.
int ansi_index(int cga) {
    constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return order[cga & 7] + (cga & 8);
}

// Every cell of the terminal shows the page (or is blank around it, but for the state line).
::testing::AssertionResult shows_page(const VtScreen& vt, const PageBytes& page, TerminalSize size,
                                      ColourDepth depth) {
    const Layout at = layout_for(size);
    for (int row = 0; row < size.rows; ++row) {
        for (int column = 0; column < size.columns; ++column) {
            const int page_row = row - at.top;
            const int page_column = (column - at.left) / at.cell_columns;
            const bool inside = page_row >= 0 && page_row < at.rows && column >= at.left &&
                                column < at.left + 40 * at.cell_columns;
            if (!inside) {
                if (row != at.state_row && vt.glyph(row, column) != " ") {
                    return ::testing::AssertionFailure()
                           << "stray " << vt.glyph(row, column) << " at " << row << "," << column;
                }
                continue;
            }
            const std::size_t offset = static_cast<std::size_t>(cell_at(page_row, page_column));
            const std::uint8_t character = page[offset];
            const std::uint8_t attribute = page[offset + 1];
            std::string expected(cp437_glyph(character));
            if (at.cell_columns == 2) {
                const WideGlyph wide = cp437_wide_glyph(character);
                expected = std::string((column - at.left) % 2 == 0 ? wide.first : wide.second);
            }
            const std::string where =
                " at terminal " + std::to_string(row) + "," + std::to_string(column) + " (cell " +
                std::to_string(page_row) + "," + std::to_string(page_column) + ")";
            if (vt.glyph(row, column) != expected) {
                return ::testing::AssertionFailure()
                       << "glyph " << vt.glyph(row, column) << " instead of " << expected << where;
            }
            if (expected.empty()) {
                continue;  // a full-width character's second column has its colours in the first
            }
            const int foreground = attribute & 0x0F;
            const int background = (attribute >> 4) & 0x07;
            const VtColour fg = vt.foreground(row, column);
            const VtColour bg = vt.background(row, column);
            if (depth == ColourDepth::truecolor) {
                const Rgb want_fg = cga_colour(foreground);
                const Rgb want_bg = cga_colour(background);
                if (fg.indexed || fg.red != want_fg.red || fg.green != want_fg.green ||
                    fg.blue != want_fg.blue || bg.indexed || bg.red != want_bg.red ||
                    bg.green != want_bg.green || bg.blue != want_bg.blue) {
                    return ::testing::AssertionFailure()
                           << "colours of attribute " << int{attribute} << where;
                }
            } else if (depth == ColourDepth::ansi256) {
                if (!fg.indexed || fg.index != colour_256(foreground) || !bg.indexed ||
                    bg.index != colour_256(background)) {
                    return ::testing::AssertionFailure()
                           << "256 colours " << fg.index << "/" << bg.index << " of attribute "
                           << int{attribute} << where;
                }
            } else if (!fg.indexed || fg.index != ansi_index(foreground) || !bg.indexed ||
                       bg.index != ansi_index(background)) {
                return ::testing::AssertionFailure()
                       << "ANSI colours " << fg.index << "/" << bg.index << " of attribute "
                       << int{attribute} << where;
            }
            if (vt.blink(row, column) != ((attribute & 0x80) != 0)) {
                return ::testing::AssertionFailure() << "blink of " << int{attribute} << where;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A deterministic stream of numbers for the random changes.
struct Numbers {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525U + 1013904223U;
        return state >> 8;
    }
};

PageBytes framed_page() {
    testing::TestWorld t;
    t.frame();
    t.put(12, 20, 0x0618);  // the player
    t.put(5, 5, 0x02B1);    // mould, a block, a sun, a heart, a club, a smiley
    t.put(5, 6, 0x01DB);
    t.put(5, 7, 0x030F);
    t.put(6, 5, 0x0C03);
    t.put(6, 6, 0x0F05);
    t.put(6, 7, 0x0D02);
    PageBytes page = t.page.bytes();
    return page;
}

struct SizeCase {
    TerminalSize size;
    ColourDepth depth;
};

const SizeCase size_cases[] = {
    {{100, 30}, ColourDepth::truecolor},  // two columns a cell, centred with room around
    {{100, 30}, ColourDepth::ansi256},   {{100, 30}, ColourDepth::ansi16},
    {{80, 25}, ColourDepth::ansi16},     // two columns, exactly filling the terminal
    {{80, 24}, ColourDepth::ansi16},     // two columns, the frame's bottom row left out
    {{80, 24}, ColourDepth::ansi256},    //
    {{80, 24}, ColourDepth::truecolor},  //
    {{79, 27}, ColourDepth::truecolor},  // just too narrow for two: one column
    {{40, 25}, ColourDepth::ansi16},     // one column, exactly filling
    {{40, 24}, ColourDepth::ansi16},     // one column, without the frame's bottom row
    {{40, 24}, ColourDepth::ansi256},    //
    {{40, 24}, ColourDepth::truecolor},  //
};

TEST(Renderer, DrawsTheFramedFieldCellForCell) {
    const PageBytes page = framed_page();
    for (const SizeCase& c : size_cases) {
        SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
        Renderer renderer(c.depth);
        renderer.resize(c.size);
        VtScreen vt(c.size.rows, c.size.columns);
        std::string out;
        ASSERT_TRUE(renderer.frame(page, out));
        vt.feed(out);
        EXPECT_TRUE(shows_page(vt, page, c.size, c.depth));
        EXPECT_EQ(renderer.cell_columns(), layout_for(c.size).cell_columns);
        EXPECT_EQ(renderer.rows_shown(), layout_for(c.size).rows);
        EXPECT_EQ(renderer.state_row(), layout_for(c.size).state_row);
        // The field's last row is there in every layout, with the frame's sides beside it.
        const Layout at = layout_for(c.size);
        EXPECT_EQ(vt.glyph(at.top + 23, at.left), "║");
    }
}

TEST(Renderer, TheFrameLooksSolidTwoColumnsACell) {
    const PageBytes page = framed_page();
    Renderer renderer(ColourDepth::truecolor);
    renderer.resize({80, 25});
    VtScreen vt(25, 80);
    std::string out;
    renderer.frame(page, out);
    vt.feed(out);
    EXPECT_EQ(
        vt.text(1), "╔" + [] {
            std::string s;
            for (int i = 0; i < 77; ++i) {
                s += "═";
            }
            return s;
        }() + "╗ ");
    EXPECT_EQ(vt.text(12, 0, 2), "║ ");
    EXPECT_EQ(vt.text(12, 78, 80), "║ ");
    EXPECT_EQ(vt.text(5, 10, 16), "▒▒██☼ ");
}

void put_text(PageBytes& page, int row, int column, std::string_view text) {
    for (const char c : text) {
        page[static_cast<std::size_t>(cell_at(row, column))] = static_cast<std::uint8_t>(c);
        page[static_cast<std::size_t>(cell_at(row, column)) + 1] = 0x0F;
        ++column;
    }
}

// Two columns a cell, the page's text is in full-width letters: it reads as words, a space
// two columns wide between them, and takes as many columns as the page's cells do.
TEST(Renderer, TextTwoColumnsACellReadsAsText) {
    PageBytes page = framed_page();
    put_text(page, 20, 3, "Press any key");
    for (const TerminalSize size : {TerminalSize{80, 24}, TerminalSize{100, 30}}) {
        Renderer renderer(ColourDepth::ansi16);
        renderer.resize(size);
        VtScreen vt(size.rows, size.columns);
        std::string out;
        renderer.frame(page, out);
        vt.feed(out);
        const Layout at = layout_for(size);
        EXPECT_EQ(vt.text(at.top + 20, at.left + 6, at.left + 32), "Ｐｒｅｓｓ  ａｎｙ  ｋｅｙ");
        EXPECT_EQ(vt.width(at.top + 20, at.left + 6), 2);
        // The frame's side after the text stands where the page has it.
        EXPECT_EQ(vt.glyph(at.top + 20, at.left + 78), "║");
    }
}

TEST(Renderer, BrownIs130In256Colours) {
    PageBytes page = framed_page();
    page[static_cast<std::size_t>(cell_at(10, 10)) + 1] = 0x66;  // brown on brown
    Renderer renderer(ColourDepth::ansi256);
    renderer.resize({100, 30});
    VtScreen vt(30, 100);
    std::string out;
    renderer.frame(page, out);
    vt.feed(out);
    const Layout at = layout_for({100, 30});
    EXPECT_EQ(vt.foreground(at.top + 10, at.left + 20).index, 130);
    EXPECT_EQ(vt.background(at.top + 10, at.left + 20).index, 130);
}

TEST(Renderer, The256ColoursAreTheNearestOfTheCubeAndTheGreys) {
    struct Case {
        int cga;
        int colour;
    };
    const Case cases[] = {
        {0, 16},    // black: the cube's corner, not the terminal's own colour 0
        {1, 19},    // blue (0, 0, 170): the cube's (0, 0, 175)
        {6, 130},   // brown (170, 85, 0): (175, 95, 0)
        {7, 248},   // light grey (170, 170, 170): the ramp's 168 is nearer than the cube's 175
        {8, 240},   // dark grey (85, 85, 85): the ramp's 88
        {14, 227},  // yellow (255, 255, 85): (255, 255, 95)
        {15, 231},  // white
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colour_256(c.cga), c.colour) << "colour " << c.cga;
    }
}

// The state goes on the row below the page when there is one, else into the title; a
// change of it alone is drawn, and it never touches the page's cells.
TEST(Renderer, TheStateLineStandsBelowThePageOrInTheTitle) {
    const PageBytes page = framed_page();
    for (const TerminalSize size : {TerminalSize{100, 30}, TerminalSize{80, 25},
                                    TerminalSize{80, 24}, TerminalSize{40, 24}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        const Layout at = layout_for(size);
        Renderer renderer(ColourDepth::truecolor);
        renderer.resize(size);
        VtScreen vt(size.rows, size.columns);
        std::string out;
        renderer.set_state("1 or 2 players");
        renderer.frame(page, out);
        vt.feed(out);
        if (at.state_row >= 0) {
            EXPECT_NE(vt.text(at.state_row).find("1 or 2 players"), std::string::npos);
            EXPECT_EQ(vt.title(), "Zemvo");
        } else {
            EXPECT_EQ(vt.title(), "Zemvo \u2014 1 or 2 players");
        }
        out.clear();
        EXPECT_FALSE(renderer.pending(page));
        renderer.set_state("paused \u00b7 auto-fire");
        EXPECT_TRUE(renderer.pending(page));
        ASSERT_TRUE(renderer.frame(page, out));
        vt.feed(out);
        if (at.state_row >= 0) {
            EXPECT_NE(vt.text(at.state_row).find("paused · auto-fire"), std::string::npos);
            EXPECT_EQ(vt.text(at.state_row).find("players"), std::string::npos);
        } else {
            EXPECT_EQ(vt.title(), "Zemvo \u2014 paused · auto-fire");
        }
        EXPECT_TRUE(shows_page(vt, page, size, ColourDepth::truecolor));
    }
}

TEST(Renderer, AnUnchangedPageWritesNothingAndOneChangedCellLittle) {
    PageBytes page = framed_page();
    Renderer renderer(ColourDepth::truecolor);
    renderer.resize({100, 30});
    VtScreen vt(30, 100);
    std::string out;
    renderer.frame(page, out);
    vt.feed(out);

    out.clear();
    EXPECT_FALSE(renderer.pending(page));
    EXPECT_FALSE(renderer.frame(page, out));
    EXPECT_TRUE(out.empty());

    page[cell_at(12, 21)] = 0x1A;  // the player steps right, facing right
    page[cell_at(12, 21) + 1] = 0x06;
    page[cell_at(12, 20)] = 0x20;
    page[cell_at(12, 20) + 1] = 0x02;
    EXPECT_TRUE(renderer.pending(page));
    ASSERT_TRUE(renderer.frame(page, out));
    vt.feed(out);
    EXPECT_TRUE(shows_page(vt, page, {100, 30}, ColourDepth::truecolor));
    // A cursor move, two pens and two cells: far less than a redraw.
    EXPECT_LT(out.size(), 80U) << out.size();
}

TEST(Renderer, KeepsTheTerminalInStepThroughRandomChanges) {
    for (const SizeCase& c : size_cases) {
        SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
        PageBytes page = framed_page();
        Renderer renderer(c.depth);
        renderer.resize(c.size);
        VtScreen vt(c.size.rows, c.size.columns);
        Numbers numbers{static_cast<std::uint32_t>(c.size.columns)};
        std::string out;
        for (int frame = 0; frame < 150; ++frame) {
            // Some frames change one cell, some a run along a row, some many scattered ones,
            // with every character and attribute (background and blink too).
            const int changes = static_cast<int>(numbers.next() % 3 == 0 ? numbers.next() % 200
                                                                         : numbers.next() % 4);
            for (int i = 0; i < changes; ++i) {
                const std::size_t cell = numbers.next() % 1000;
                page[2 * cell] = static_cast<std::uint8_t>(numbers.next());
                page[2 * cell + 1] = static_cast<std::uint8_t>(
                    numbers.next() % 4 == 0 ? numbers.next() : numbers.next() % 16);
            }
            out.clear();
            renderer.frame(page, out);
            vt.feed(out);
            ASSERT_TRUE(shows_page(vt, page, c.size, c.depth)) << "frame " << frame;
        }
    }
}

TEST(Renderer, ResizingRedrawsInTheNewPlaceAndClearsTheOld) {
    const PageBytes page = framed_page();
    Renderer renderer(ColourDepth::ansi16);
    renderer.resize({100, 30});
    VtScreen vt(30, 100);
    std::string out;
    renderer.frame(page, out);
    vt.feed(out);
    // The terminal narrows; what it kept of the wide picture must go.
    vt.resize(30, 70);
    renderer.resize({70, 30});
    out.clear();
    ASSERT_TRUE(renderer.frame(page, out));
    vt.feed(out);
    EXPECT_TRUE(shows_page(vt, page, {70, 30}, ColourDepth::ansi16));
}

TEST(Renderer, TooSmallATerminalShowsAMessageInstead) {
    const PageBytes page = framed_page();
    const TerminalSize small[] = {{39, 25}, {39, 24}, {80, 23}, {30, 10}};
    for (const TerminalSize size : small) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        Renderer renderer(ColourDepth::truecolor);
        renderer.resize(size);
        VtScreen vt(size.rows, size.columns);
        std::string out;
        ASSERT_TRUE(renderer.frame(page, out));
        vt.feed(out);
        EXPECT_EQ(renderer.cell_columns(), 0);
        EXPECT_TRUE(vt.contains("40 x 24"));
        EXPECT_TRUE(vt.contains(std::to_string(size.columns) + " x " + std::to_string(size.rows)));
        EXPECT_FALSE(vt.contains("═"));
        // The message is not written again and again.
        PageBytes changed = page;
        changed[cell_at(12, 20)] = 0x1B;
        out.clear();
        EXPECT_FALSE(renderer.frame(changed, out));
        EXPECT_TRUE(out.empty());
        // Large enough again: the picture comes back whole.
        vt.resize(30, 100);
        renderer.resize({100, 30});
        out.clear();
        ASSERT_TRUE(renderer.frame(changed, out));
        vt.feed(out);
        EXPECT_TRUE(shows_page(vt, changed, {100, 30}, ColourDepth::truecolor));
    }
}

TEST(Renderer, AVerySmallTerminalGetsWhatFitsOfTheMessage) {
    const PageBytes page = framed_page();
    for (const TerminalSize size : {TerminalSize{1, 1}, TerminalSize{8, 2}}) {
        Renderer renderer(ColourDepth::ansi16);
        renderer.resize(size);
        VtScreen vt(size.rows, size.columns);
        std::string out;
        ASSERT_TRUE(renderer.frame(page, out));
        vt.feed(out);
        EXPECT_FALSE(vt.contains("═"));
        EXPECT_NE(vt.text(0).find_first_not_of(' '), std::string::npos);
    }
}

TEST(Renderer, NoByteOfThePageReachesTheTerminalAsAControl) {
    for (const SizeCase& c : size_cases) {
        PageBytes page{};
        for (std::size_t cell = 0; cell < 1000; ++cell) {
            page[2 * cell] = static_cast<std::uint8_t>(cell);  // every code, four times over
            page[2 * cell + 1] = static_cast<std::uint8_t>(cell * 7);
        }
        Renderer renderer(c.depth);
        renderer.resize(c.size);
        std::string out;
        renderer.frame(page, out);
        EXPECT_TRUE(only_own_sequences(out));
        for (std::size_t cell = 0; cell < 1000; ++cell) {
            page[2 * cell] = static_cast<std::uint8_t>(255 - cell % 256);
        }
        out.clear();
        renderer.frame(page, out);
        EXPECT_TRUE(only_own_sequences(out));
    }
}

TEST(Renderer, ColourDepthFromColortermAndTerm) {
    struct Case {
        const char* colorterm;
        const char* term;
        ColourDepth depth;
    };
    const Case cases[] = {
        {nullptr, nullptr, ColourDepth::ansi16},
        {"", "xterm", ColourDepth::ansi16},
        {"truecolor", "xterm", ColourDepth::truecolor},
        {"24bit", nullptr, ColourDepth::truecolor},
        {"TrueColor", "xterm-256color", ColourDepth::truecolor},
        {"256color", "xterm", ColourDepth::ansi16},
        {"yes", "linux", ColourDepth::ansi16},
        {nullptr, "xterm-256color", ColourDepth::ansi256},
        {nullptr, "tmux-256color", ColourDepth::ansi256},
        {"yes", "screen-256color", ColourDepth::ansi256},
        {nullptr, "linux", ColourDepth::ansi16},
        {nullptr, "xterm-color", ColourDepth::ansi16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colour_depth_from(c.colorterm, c.term), c.depth)
            << (c.colorterm == nullptr ? "(unset)" : c.colorterm) << " "
            << (c.term == nullptr ? "(unset)" : c.term);
    }
}

// A palette reaches every colour depth: its own colours at 24 bits, the nearest of the
// cube's at 256, the nearest of the sixteen (in ANSI's order) at 16; and with blinking as
// bright background, bit 7 brightens the background and nothing blinks.
TEST(Renderer, PalettesAndBrightBackgroundAtEveryDepth) {
    PageBytes page = framed_page();
    const auto cell = static_cast<std::size_t>(cell_at(10, 10));
    page[cell] = 'X';
    page[cell + 1] = 0x9E;  // yellow on blue, blinking
    const Layout at = layout_for({100, 30});
    const int row = at.top + 10;
    const int column = at.left + 20;
    struct Case {
        PaletteChoice palette;
        BlinkChoice blink;
        ColourDepth depth;
    };
    const Case cases[] = {
        {PaletteChoice::green, BlinkChoice::blink, ColourDepth::truecolor},
        {PaletteChoice::colour_blind, BlinkChoice::bright, ColourDepth::truecolor},
        {PaletteChoice::amber, BlinkChoice::bright, ColourDepth::ansi256},
        {PaletteChoice::high_contrast, BlinkChoice::bright, ColourDepth::ansi16},
        {PaletteChoice::green, BlinkChoice::blink, ColourDepth::ansi16},
    };
    for (const Case& c : cases) {
        Renderer renderer(c.depth, c.palette, c.blink);
        renderer.resize({100, 30});
        VtScreen vt(30, 100);
        std::string out;
        renderer.frame(page, out);
        vt.feed(out);
        const Palette& colours = palette_colours(c.palette);
        const int background = c.blink == BlinkChoice::bright ? 9 : 1;
        const VtColour fg = vt.foreground(row, column);
        const VtColour bg = vt.background(row, column);
        const std::string what = std::string(palette_name(c.palette)) + " at depth " +
                                 std::to_string(static_cast<int>(c.depth));
        EXPECT_EQ(vt.blink(row, column), c.blink == BlinkChoice::blink) << what;
        switch (c.depth) {
        case ColourDepth::truecolor:
            EXPECT_EQ((Rgb{fg.red, fg.green, fg.blue}), colours[14]) << what;
            EXPECT_EQ((Rgb{bg.red, bg.green, bg.blue}), colours[background]) << what;
            break;
        case ColourDepth::ansi256: {
            // The cube's level nearest each component of the palette's colour.
            const auto level = [](int index, int part) {
                constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
                const int cube = index - 16;
                return levels[part == 0 ? cube / 36 : part == 1 ? cube / 6 % 6 : cube % 6];
            };
            ASSERT_TRUE(fg.indexed && fg.index >= 16 && fg.index < 232) << what;
            EXPECT_NEAR(level(fg.index, 0), colours[14].red, 21) << what;
            EXPECT_NEAR(level(fg.index, 1), colours[14].green, 21) << what;
            EXPECT_NEAR(level(fg.index, 2), colours[14].blue, 21) << what;
            break;
        }
        case ColourDepth::ansi16:
            // The high-contrast yellow is the sixteen's yellow; green's brightest greens and its
            // darker ones the sixteen's bright and dark green.
            if (c.palette == PaletteChoice::high_contrast) {
                EXPECT_EQ(fg.index, ansi_index(14)) << what;
                EXPECT_EQ(bg.index, ansi_index(9)) << what;
            } else {
                EXPECT_TRUE(fg.index == ansi_index(10) || fg.index == ansi_index(2)) << what;
                EXPECT_EQ(bg.index, ansi_index(2)) << what;
            }
            break;
        }
    }
}

TEST(Renderer, BrownIsTheCgaBrown) {
    const Rgb brown = cga_colour(6);
    EXPECT_EQ(brown.red, 0xAA);
    EXPECT_EQ(brown.green, 0x55);
    EXPECT_EQ(brown.blue, 0x00);
}

}  // namespace
}  // namespace zemvo::terminal
