// SPDX-License-Identifier: GPL-2.0-or-later
// Which cells of the window's picture look different: only those are drawn and uploaded,
// and a picture none of whose cells would differ is not presented at all.
#include "render/page_changes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace zemvo {
namespace {

using Page = PageChanges::Page;

// A page of grey blanks, as mode 0 clears it.
Page blank_page() {
    // Value-initialised to zeros first, then each two-byte cell gets its character at the even
    // offset and its attribute at the odd one after it.
    Page page{};
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = 0x20;
        page[i + 1] = 0x07;
    }
    return page;
}

// Writes both bytes of a cell, so a case that means to change just the colour has to pass the old
// character again, as the 0x20 with 0x17 case does.
void set_cell(Page& page, int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const auto at = static_cast<std::size_t>(cell_at(row, column));
    page[at] = character;
    page[at + 1] = attribute;
}

// Without a cursor argument the look has no cursor cell, which is how the cases below express the
// cursor's dark phase.
PageLook look(bool blink_shown, std::optional<PageLook::CursorCell> cursor = std::nullopt) {
    PageLook result;
    result.blink_shown = blink_shown;
    result.cursor = cursor;
    return result;
}

TEST(PageChanges, TheFirstPictureAndOneAfterForgettingAreWhole) {
    PageChanges changes;
    const Page page = blank_page();
    EXPECT_TRUE(changes.differs(page, look(true)));
    EXPECT_EQ(changes.take(page, look(true)),
              (std::vector<CellRect>{{0, 0, page_rows, page_columns}}));
    // The take above recorded the page and look as shown, so the same pair now counts as
    // unchanged.
    EXPECT_FALSE(changes.differs(page, look(true)));
    EXPECT_TRUE(changes.take(page, look(true)).empty());
    // Forgetting drops that record, so an identical page is whole again: one rectangle from cell
    // 0,0 over all rows and columns.
    changes.forget();
    EXPECT_TRUE(changes.differs(page, look(true)));
    EXPECT_EQ(changes.take(page, look(true)),
              (std::vector<CellRect>{{0, 0, page_rows, page_columns}}));
}

TEST(PageChanges, OnlyTheCellsThatLookDifferent) {
    struct Case {
        std::string what;
        // The page and look shown first, and how they change.
        std::function<void(Page&)> before;
        PageLook before_look;
        std::function<void(Page&)> after;
        PageLook after_look;
        // Rectangles read row, column, rows, columns. The vectors are compared in order, so cases
        // with several rectangles also pin top to bottom and left to right.
        std::vector<CellRect> want;
    };
    const auto nothing = [](Page&) {};
    // Attribute 0x87 is the blank's 0x07 with the top bit set, the bit that makes a character
    // blink.
    const auto blinking_at_5_7 = [](Page& page) { set_cell(page, 5, 7, 'A', 0x87); };
    const Case cases[] = {
        {"nothing changed", nothing, look(true), nothing, look(true), {}},
        {"one character",
         nothing,
         look(true),
         [](Page& p) { set_cell(p, 3, 9, 'X', 0x07); },
         look(true),
         {{3, 9, 1, 1}}},
        {"one colour, the character kept",
         nothing,
         look(true),
         [](Page& p) { set_cell(p, 24, 39, 0x20, 0x17); },
         look(true),
         {{24, 39, 1, 1}}},
        {"a byte written back as it was",
         [](Page& p) { set_cell(p, 3, 9, 'X', 0x07); },
         look(true),
         [](Page& p) { set_cell(p, 3, 9, 'X', 0x07); },
         look(true),
         {}},
        {"two cells close together in a row: one run",
         nothing,
         look(true),
         [](Page& p) {
             // Columns 5 to 7 between the two are unchanged but get covered: one run from 4 to 8
             // is five columns wide.
             set_cell(p, 10, 4, 'a', 0x07);
             set_cell(p, 10, 8, 'b', 0x07);
         },
         look(true),
         {{10, 4, 1, 5}}},
        {"two cells far apart in a row: two",
         nothing,
         look(true),
         [](Page& p) {
             // Here 25 unchanged cells lie between the two, too many to be redrawn for the sake of
             // a single run.
             set_cell(p, 10, 4, 'a', 0x07);
             set_cell(p, 10, 30, 'b', 0x07);
         },
         look(true),
         {{10, 4, 1, 1}, {10, 30, 1, 1}}},
        {"cells one under another: one rectangle",
         nothing,
         look(true),
         [](Page& p) {
             // The rows' runs differ, column 5 twice and then column 6, so the joined rectangle
             // takes their union: three rows by two columns, six cells for three changes.
             set_cell(p, 2, 5, 'a', 0x07);
             set_cell(p, 3, 5, 'b', 0x07);
             set_cell(p, 4, 6, 'c', 0x07);
         },
         look(true),
         {{2, 5, 3, 2}}},
        {"rows apart: a rectangle each",
         nothing,
         look(true),
         [](Page& p) {
             // Row 3 has no change, and a rectangle does not reach across an unchanged row.
             set_cell(p, 2, 5, 'a', 0x07);
             set_cell(p, 4, 5, 'b', 0x07);
         },
         look(true),
         {{2, 5, 1, 1}, {4, 5, 1, 1}}},
        {"the blink phase turned: the blinking cell",
         blinking_at_5_7,
         look(true),
         nothing,
         look(false),
         {{5, 7, 1, 1}}},
        {"the blink phase turned, nothing blinks", nothing, look(true), nothing, look(false), {}},
        {"the cursor moved: where it was and where it is",
         nothing,
         look(true, PageLook::CursorCell{12, 3}),
         nothing,
         look(true, PageLook::CursorCell{12, 20}),
         {{12, 3, 1, 1}, {12, 20, 1, 1}}},
        {"the cursor's phase: its cell",
         nothing,
         look(true, PageLook::CursorCell{0, 0}),
         nothing,
         look(true),
         {{0, 0, 1, 1}}},
        {"the cursor stays",
         nothing,
         look(true, PageLook::CursorCell{8, 8}),
         nothing,
         look(false, PageLook::CursorCell{8, 8}),
         {}},
    };
    for (const Case& c : cases) {
        // A new tracker and page for each case, so that no shown state carries over from the case
        // before.
        PageChanges changes;
        Page page = blank_page();
        // The first take always yields the whole page. Its result is dropped, as it serves just to
        // make the before state the one shown.
        c.before(page);
        (void)changes.take(page, c.before_look);
        c.after(page);
        // This has to be asked before the take below, which records the new state and would make
        // the answer false.
        EXPECT_EQ(changes.differs(page, c.after_look), !c.want.empty()) << c.what;
        EXPECT_EQ(changes.take(page, c.after_look), c.want) << c.what;
        EXPECT_FALSE(changes.differs(page, c.after_look)) << c.what << ": taken as shown";
    }
}

TEST(PageChanges, EveryChangedCellIsInARectangleAndFewAreNot) {
    // The title's logo changing colour, and a tick's scattered cells: every cell that
    // changed is covered, and the rectangles draw at most a little more than the changes.
    PageChanges changes;
    Page page = blank_page();
    (void)changes.take(page, look(true));
    std::vector<std::pair<int, int>> changed;
    for (int row = 7; row < 16; ++row) {
        // The step depends on the row: every second column in row 7, every third in row 8, every
        // column in row 9, and so on. Neighbouring rows thus have different gaps, yet should still
        // merge into one block.
        for (int column = 2; column < 24; column += (row % 3) + 1) {
            changed.emplace_back(row, column);
        }
    }
    // Row 13 also belongs to the logo block, but column 38 is 16 columns past that row's last
    // change at 22, so it needs a rectangle of its own.
    for (const auto& [row, column] : {std::pair{1, 1}, {20, 30}, {20, 35}, {24, 0}, {13, 38}}) {
        changed.emplace_back(row, column);
    }
    for (const auto& [row, column] : changed) {
        // Character and attribute both differ from the blank's 0x20 and 0x07, so each listed cell
        // really changes.
        set_cell(page, row, column, 0xDC, 0x05);
    }
    const std::vector<CellRect> rects = changes.take(page, look(true));
    int area = 0;
    for (const CellRect& r : rects) {
        area += r.rows * r.columns;
    }
    for (const auto& [row, column] : changed) {
        EXPECT_TRUE(std::any_of(rects.begin(), rects.end(),
                                [row, column](const CellRect& r) {
                                    // The far edges are exclusive: a rectangle at column 4 with
                                    // five columns covers 4 to 8.
                                    return r.row <= row && row < r.row + r.rows &&
                                           r.column <= column && column < r.column + r.columns;
                                }))
            << row << "," << column;
    }
    // One block for the logo plus at most five for the scattered cells. Columns 30 and 35 of row
    // 20 may share a run, which makes five.
    EXPECT_LE(rects.size(), 6U);
    // The logo spans 9 rows by 22 columns, 198 cells. The scattered cells add 9 if row 20 is one
    // run of six, or 5 if it is two cells, so 10 leaves room for either.
    EXPECT_LE(area, 9 * 22 + 10);
}

TEST(PageChanges, TheLookTurnsOnlyWhereSomethingBlinks) {
    // With neither blinking characters nor a cursor there is no next turn, and the optional comes
    // back empty.
    EXPECT_FALSE(next_look_turn_ms(1000.0, false, false));
    // Blinking characters turn every 229 ms, the cursor twice as often.
    EXPECT_DOUBLE_EQ(*next_look_turn_ms(1000.0, true, false), 5 * 229.0);
    // 1000 / 114.5 is about 8.7, so the next multiple is the ninth, at 1030.5 ms.
    EXPECT_DOUBLE_EQ(*next_look_turn_ms(1000.0, false, true), 9 * 114.5);
    // With both, the earlier turn wins: the cursor's 1030.5 ms comes before the characters' 1145
    // ms.
    EXPECT_DOUBLE_EQ(*next_look_turn_ms(1000.0, true, true), 9 * 114.5);
    // Time 0 is itself a multiple of the period, and the answer is the next one, strictly later
    // than now.
    EXPECT_DOUBLE_EQ(*next_look_turn_ms(0.0, true, false), 229.0);
}

}  // namespace
}  // namespace zemvo
