// SPDX-License-Identifier: GPL-2.0-or-later
// Text and numbers at the cursor, and the platform's teletype output beside them.
#include "screen/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fixture.hpp"

namespace zemvo {
namespace {

using testing::TestWorld;

// Cells of `row` from `column` on, as characters.
std::string row_text(const TestWorld& t, int row, int column, int count) {
    std::string out;
    for (int c = column; c < column + count; ++c) {
        out += static_cast<char>(t.char_at(row, c));
    }
    return out;
}

// A page of '.' in varied colours, so that untouched cells and kept attributes both show.
void fill_dots(TestWorld& t) {
    for (int row = 0; row < page_rows; ++row) {
        for (int column = 0; column < page_columns; ++column) {
            t.put(row, column, cell_word(static_cast<std::uint8_t>(column % 16), '.'));
        }
    }
}

TEST(WriteText, CharactersOnlyAtTheCursorWhichStays) {
    TestWorld t;
    fill_dots(t);
    static constexpr std::uint8_t text[] = "Ready";
    set_cursor(t.world, 12, 17);
    const std::uint8_t* after = write_text(t.world, text);

    EXPECT_EQ(after, text + 6);
    EXPECT_EQ(row_text(t, 12, 16, 7), ".Ready.");
    for (int column = 17; column < 22; ++column) {
        EXPECT_EQ(t.page.cell_attr(cell_at(12, column)), column % 16);
    }
    EXPECT_EQ(t.machine.cursor_position().row, 12);
    EXPECT_EQ(t.machine.cursor_position().column, 17);

    // The cursor did not move, so a second write starts on the same cell.
    static constexpr std::uint8_t shorter[] = "Go";
    write_text(t.world, shorter);
    EXPECT_EQ(row_text(t, 12, 16, 7), ".Goady.");
}

TEST(WriteText, FirstByteIsWrittenBeforeAnyTerminatorTest) {
    TestWorld t;
    fill_dots(t);
    static constexpr std::array<std::uint8_t, 3> empty_name{0, 0, 'X'};
    set_cursor(t.world, 6, 34);
    EXPECT_EQ(write_text(t.world, empty_name.data()), empty_name.data() + 2);
    EXPECT_EQ(t.char_at(6, 34), 0x00);
    EXPECT_EQ(t.char_at(6, 35), '.');

    static constexpr std::uint8_t one[] = "A";
    set_cursor(t.world, 3, 3);
    EXPECT_EQ(write_text(t.world, one), one + 2);
    EXPECT_EQ(row_text(t, 3, 2, 3), ".A.");
}

TEST(WriteText, RunsOnIntoTheNextRowAndShowsControlCodesAsGlyphs) {
    TestWorld t;
    fill_dots(t);
    static constexpr std::uint8_t text[] = {'X', 'Y', 0x08, 0x0D, 'Z', 0};
    set_cursor(t.world, 4, 37);
    write_text(t.world, text);
    EXPECT_EQ(row_text(t, 4, 36, 4), ".XY\x08");
    EXPECT_EQ(row_text(t, 5, 0, 3), "\x0DZ.");
}

TEST(WriteNumber, FiveDigitsAndTwoBlanks) {
    struct Case {
        std::uint16_t value;
        const char* shown;
    };
    for (const Case c :
         {Case{0, "00000  "}, Case{1234, "01234  "}, Case{65535, "65535  "}, Case{7, "00007  "},
          Case{10000, "10000  "}, Case{9999, "09999  "}, Case{60000, "60000  "}}) {
        TestWorld t;
        fill_dots(t);
        set_cursor(t.world, 0, 33);
        write_number(t.world, c.value);
        // Columns 33 to 39 and nothing else: the next row stays as it was.
        EXPECT_EQ(row_text(t, 0, 32, 8), std::string(".") + c.shown) << c.value;
        EXPECT_EQ(t.char_at(1, 0), '.');
        EXPECT_EQ(t.page.cell_attr(cell_at(0, 38)), 38 % 16);
        EXPECT_EQ(t.machine.cursor_position().column, 33);
        // The blanks and the terminator of the buffer never change.
        EXPECT_EQ(t.state.number_text[5], ' ');
        EXPECT_EQ(t.state.number_text[6], ' ');
        EXPECT_EQ(t.state.number_text[7], 0);
    }
}

TEST(WriteNumber, EachCallStartsFromFreshDigits) {
    TestWorld t;
    set_cursor(t.world, 0, 1);
    write_number(t.world, 65535);
    write_number(t.world, 12);
    EXPECT_EQ(row_text(t, 0, 1, 7), "00012  ");
}

TEST(Teletype, KeepsTheAttributeMovesOnAndBacksUpWithoutErasing) {
    TestWorld t;
    fill_dots(t);
    t.machine.set_cursor_position(10, 23);
    t.machine.teletype('1');
    EXPECT_EQ(t.at(10, 23), cell_word(23 % 16, '1'));
    EXPECT_EQ(t.machine.cursor_position().column, 24);

    t.machine.teletype(0x08);
    EXPECT_EQ(t.machine.cursor_position().column, 23);
    EXPECT_EQ(t.at(10, 23), cell_word(23 % 16, '1'));  // nothing erased
    EXPECT_EQ(t.char_at(10, 22), '.');
    t.machine.teletype('2');
    EXPECT_EQ(t.char_at(10, 23), '2');

    // At column 0 a backspace stays put; past column 39 the cursor goes to the next row.
    t.machine.set_cursor_position(7, 0);
    t.machine.teletype(0x08);
    EXPECT_EQ(t.machine.cursor_position().column, 0);
    EXPECT_EQ(t.char_at(7, 0), '.');
    t.machine.set_cursor_position(7, 39);
    t.machine.teletype('E');
    EXPECT_EQ(t.char_at(7, 39), 'E');
    EXPECT_EQ(t.machine.cursor_position().row, 8);
    EXPECT_EQ(t.machine.cursor_position().column, 0);
}

}  // namespace
}  // namespace zemvo
