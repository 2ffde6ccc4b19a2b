// SPDX-License-Identifier: GPL-2.0-or-later
#include "flow/title.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/flow_world.hpp"
#include "machine/pc/scan_codes.hpp"
#include "screen/glyphs.hpp"
#include "screen/random.hpp"

namespace zemvo {
namespace {

using testing::FlowWorld;
using testing::tap;
using Bytes = std::vector<std::uint8_t>;

// One parsed entry of the table. The table does not store the row, which follows from the entry's
// place; the column is the entry's first byte, and text leaves out the closing 0.
struct Line {
    int row;
    int column;
    Bytes text;
};

// The 22 entries of the table, one per row from row 2; the table must end with the last one.
std::vector<Line> parse_title_lines() {
    std::vector<Line> lines;
    std::size_t at = 0;
    for (int row = 2; row <= 23; ++row) {
        Line line{row, 0, {}};
        // A fatal ASSERT needs a void function, so a short table is recorded as a failure and the
        // lines read so far are returned. A caller that indexes by row must check the size first.
        if (at >= title_lines.size()) {
            ADD_FAILURE() << "the table ends before row " << row;
            return lines;
        }
        line.column = title_lines[at++];
        while (at < title_lines.size() && title_lines[at] != 0) {
            line.text.push_back(title_lines[at++]);
        }
        // Stepped over even when the loop stopped at the end of the table: a last entry without
        // its 0 leaves the position one past the size, and the check below reports it.
        ++at;  // the 0 byte
        lines.push_back(line);
    }
    EXPECT_EQ(at, title_lines.size()) << "bytes left after the row 23 entry";
    return lines;
}

// Round brackets matter here: they give count copies of glyph, while braces would make a list of
// two bytes. g below needs its braces for the opposite reason.
Bytes run(std::uint8_t glyph, int count) { return Bytes(static_cast<std::size_t>(count), glyph); }
Bytes str(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes g(std::uint8_t glyph) { return Bytes{glyph}; }

// Rows 7 to 15 hold the logo and are left out; a test below checks them by shape instead of byte
// by byte.
TEST(TitleLines, EveryLineOutsideTheLogoIsExact) {
    const std::vector<Line> expected = {
        {2, 1,
         run(0x0F, 3) + g(0xDB) + g(0xB1) + run(' ', 6) + g(0x03) + run(' ', 13) + g(0xBA) +
             run(' ', 2) + str("Top  Ten")},
        {3, 1, run(0x0F, 2) + g(0xDB) + g(0xB1) + run(' ', 21) + g(0xBA)},
        {4, 1, g(0x0F) + g(0xDB) + g(0xB1) + run(' ', 22) + g(0xBA) + run(' ', 3) + str("Scores")},
        {5, 1, g(0xDB) + g(0xB1) + run(' ', 16) + g(0x05) + run(' ', 6) + g(0xC7) + run(0xC4, 12)},
        {6, 1, g(0xB1) + run(' ', 24) + g(0xBA)},
        {16, 3, run(0xDC, 22) + run(' ', 1) + g(0xCC) + run(0xCD, 12)},
        {17, 4, run(0xDF, 20) + run(' ', 2) + g(0xBA) + run(' ', 3) + str("POINTS")},
        {18, 26, g(0xBA)},
        {19, 2,
         g(0x18) + run(' ', 23) + g(0xBA) + run(' ', 1) + g(0x0F) + str("= 1 ") + g(0x05) +
             str("= 50")},
        {20, 26, g(0xBA) + run(' ', 1) + g(0xDB) + str("= 7 ") + g(0x03) + str("=100")},
        {21, 3,
         str("Press any key to begin ") + g(0xBA) + run(' ', 1) + g(0xB1) + str("=15 ") + g(0x02) +
             str("=200")},
        {22, 3, run(0xC4, 22) + run(' ', 1) + g(0xBA)},
        {23, 3, str("A game by Wenlo") + run(' ', 8) + g(0xBA)},
    };
    const std::vector<Line> lines = parse_title_lines();
    // Fatal, since the loop indexes by row - 2: row 23 reads lines[21], which a short table would
    // not have.
    ASSERT_EQ(lines.size(), 22U);
    for (const Line& want : expected) {
        const Line& got = lines[static_cast<std::size_t>(want.row - 2)];
        EXPECT_EQ(got.column, want.column) << "row " << want.row;
        EXPECT_EQ(got.text, want.text) << "row " << want.row;
    }
}

// A divider is 0xBA, or 0xC7 or 0xCC on the rows where a rule branches off to the right. Row 5
// shows the sum: it starts on column 1 and has 25 bytes before its 0xC7, so the divider stands on
// 26.
TEST(TitleLines, EveryDividerStandsOnColumn26) {
    for (const Line& line : parse_title_lines()) {
        std::size_t divider = 0;
        while (divider < line.text.size() && line.text[divider] != 0xBA &&
               line.text[divider] != 0xC7 && line.text[divider] != 0xCC) {
            ++divider;
        }
        ASSERT_LT(divider, line.text.size()) << "no divider on row " << line.row;
        EXPECT_EQ(line.column + static_cast<int>(divider), 26) << "row " << line.row;
    }
}

TEST(TitleLines, TheLogoIsHalfBlocksWithinItsPanel) {
    int glyphs = 0;
    for (const Line& line : parse_title_lines()) {
        if (line.row < 7 || line.row > 15) {
            continue;
        }
        // The start of a line may vary but its end may not: a line from column 3 needs 23 bytes
        // and then the divider, 3 + 24 = 27.
        EXPECT_GE(line.column, 2) << "row " << line.row;
        EXPECT_LE(line.column, 4) << "row " << line.row;
        // Padded with spaces up to the divider, and the divider ends the line.
        ASSERT_EQ(line.column + static_cast<int>(line.text.size()), 27) << "row " << line.row;
        EXPECT_EQ(line.text.back(), 0xBA) << "row " << line.row;
        for (std::size_t i = 0; i + 1 < line.text.size(); ++i) {
            const std::uint8_t c = line.text[i];
            if (c != ' ') {
                EXPECT_TRUE(c >= 0xDC && c <= 0xDF)
                    << "glyph " << int{c} << " on row " << line.row << ", column "
                    << line.column + static_cast<int>(i);
                ++glyphs;
            }
        }
    }
    // Rows of spaces alone would pass the checks in the loop, so the number of strokes is tested
    // too.
    EXPECT_GT(glyphs, 40) << "a logo of a few strokes only";
}

// The new attribute is the low three bits of the old one plus one, modulo 8, with the rest
// cleared: 0x4E has 6 there and becomes 0x07, 0x1F has 7 and becomes 0x00. Characters not above
// BLOCK keep their whole attribute.
TEST(CycleLogoColours, OnlyGlyphsAboveBlockStepAndWrapWithinTheForeground) {
    struct Case {
        std::uint8_t character;
        std::uint8_t attr;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {BLOCK, 0x02, 0x02},      {LOWER_HALF, 0x02, 0x03},     {UPPER_HALF, 0x07, 0x00},
        {RIGHT_HALF, 0x00, 0x01}, {0xFF, 0x4E, 0x07},           {0xE0, 0x1F, 0x00},
        {MOULD, 0x05, 0x05},      {FRAME_VERTICAL, 0x02, 0x02},
    };
    FlowWorld t;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        t.page.set_cell(cell_at(3, static_cast<int>(i)),
                        cell_word(cases[i].attr, cases[i].character));
    }
    const auto before = t.machine.clock();
    cycle_logo_colours(t.world);
    EXPECT_EQ(t.machine.clock() - before, 750U);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(t.attr_at(3, static_cast<int>(i)), cases[i].expected) << "case " << i;
        EXPECT_EQ(t.char_at(3, static_cast<int>(i)), cases[i].character) << "case " << i;
    }
}

// The random state after `calls` draws from `start`.
std::uint16_t drawn(std::uint16_t start, int calls) {
    // A world of its own keeps these draws away from the one under test. Comparing the result with
    // the state after show_title shows how many draws it made, and so how often it looked for a
    // key.
    FlowWorld other;
    other.state.rng_state = start;
    for (int i = 0; i < calls; ++i) {
        random_next(other.world);
    }
    return other.state.rng_state;
}

TEST(ShowTitle, DrawsEveryLineOnItsRowAndTheTopTenBesideThem) {
    FlowWorld t;
    const std::uint16_t scores[10] = {65535, 12345, 1000, 999, 100, 42, 7, 1, 0, 0};
    const char names[10][4] = {{'A', 'B', 'C', 'D'}, {'A', 'B', 0, 'D'},   {0, 'X', 'Y', 'Z'},
                               {'T', 'o', 'v', 'a'}, {'1', '2', '3', '4'}, {'e', 'f', 'g', 'h'},
                               {'W', 'X', 'Y', 0},   {0, 0, 0, 0},         {' ', '!', '~', 'Q'},
                               {'J', 'K', 'L', 'M'}};
    for (int i = 0; i < 10; ++i) {
        t.state.hs_scores[i] = scores[i];
        for (int j = 0; j < 4; ++j) {
            t.state.hs_names[i][j] = static_cast<std::uint8_t>(names[i][j]);
        }
    }
    // Slots 10 and 11 are never shown.
    t.state.hs_scores[10] = 11111;
    t.state.hs_names[10] = {'N', 'O', 'P', 'E'};
    t.state.hs_scores[11] = 22222;
    t.after(10, tap(scan::a));
    ASSERT_TRUE(t.finishes(show_title));

    // On the rows of the top ten the table's text ends with the divider on column 26 and the
    // scores start on 27, so the table's characters must all survive them.
    for (const Line& line : parse_title_lines()) {
        for (std::size_t i = 0; i < line.text.size(); ++i) {
            EXPECT_EQ(t.char_at(line.row, line.column + static_cast<int>(i)), line.text[i])
                << "row " << line.row << ", column " << line.column + static_cast<int>(i);
        }
    }
    const char* digits[10] = {"65535", "12345", "01000", "00999", "00100",
                              "00042", "00007", "00001", "00000", "00000"};
    // What each name leaves on columns 34 to 37: it stops before its first 0 byte after the
    // first, and the cells behind it keep the blanks of the panel.
    const char* shown[10] = {"ABCD", "AB  ", "\0XYZ", "Tova", "1234",
                             "efgh", "WXY ", "\0   ", " !~Q", "JKLM"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(t.text(6 + i, 27, 7), std::string(" ") + digits[i] + " ") << "slot " << i;
        // The length is given because two of the names begin with a 0 byte, where a plain C string
        // would end.
        EXPECT_EQ(t.text(6 + i, 34, 4), std::string(shown[i], 4)) << "slot " << i;
        EXPECT_EQ(t.text(6 + i, 38, 2), std::string(" ") + char(FRAME_VERTICAL)) << "slot " << i;
    }
    // Slot i goes to row 6 + i, so slots 10 and 11 would land on rows 16 and 17. The rule and the
    // word still whole there show that neither was drawn.
    EXPECT_EQ(t.text(16, 27, 12), std::string(12, char(FRAME_HORIZONTAL)));
    EXPECT_EQ(t.text(17, 27, 12), "   POINTS   ");
    // The status line and frame come first, from the working values.
    EXPECT_EQ(t.text(0, 1, 5), "00000");
    EXPECT_EQ(t.char_at(1, 0), FRAME_TOP_LEFT);
}

TEST(ShowTitle, KeysWaitingBeforeItAreActedOnAndDoNotLeave) {
    FlowWorld t;
    // A and Q are queued before the title is drawn: the 3000 polls take both, and Q turns.
    t.machine.deliver_scan_byte(scan::a);
    t.machine.deliver_scan_byte(scan::q);
    // A key word takes two units of queue position, so 4 means two words: the make of each key
    // queues one, the break none.
    ASSERT_EQ(t.machine.key_queue().tail - t.machine.key_queue().head, 4);
    const auto start = t.machine.clock();
    const std::uint16_t rng = t.state.rng_state;
    t.after(160, tap(scan::b));  // arrives in the tenth idle pass's wait
    ASSERT_TRUE(t.finishes(show_title));

    EXPECT_EQ(t.state.facing, 3);
    EXPECT_TRUE(t.machine.key_queue().empty());
    // Ten passes of 16 units without a key, the eleventh finds B.
    EXPECT_EQ(t.machine.clock() - start, 160U);
    // 3000 polls, the first with two more looks for the two keys, then eleven idle passes.
    EXPECT_EQ(t.state.rng_state, drawn(rng, 3000 + 2 + 11));
}

TEST(ShowTitle, KeysWithoutAKeyWordDoNotLeave) {
    FlowWorld t;
    const auto start = t.machine.clock();
    t.after(100, tap(scan::enter));
    t.after(200, tap(scan::ctrl));
    t.after(300, tap(scan::left_shift));
    t.after(400, tap(scan::right_shift));
    t.after(5000, tap(scan::space));
    ASSERT_TRUE(t.finishes(show_title));
    EXPECT_GE(t.machine.clock() - start, 5000U);
    // Space may fall anywhere in a 16-unit pass, and a 750-unit colour step may come before the
    // loop looks at it, so one of each is allowed.
    EXPECT_LT(t.machine.clock() - start, 5000U + 16U + 750U);
}

// Where the key falls against the 256th idle pass, which steps the logo colour before the
// loop looks at the key it found.
TEST(ShowTitle, TheIdleLoopStepsTheLogoEvery256thPass) {
    // passes includes the one that finds the key; return_units is 16 for each pass before it plus
    // 750 for each colour step. In the second case 255 passes wait 4080 units, then the 256th
    // steps the colour and returns at 4830.
    struct Case {
        std::uint64_t key_units;
        int passes;
        std::uint64_t return_units;
        std::uint8_t logo_attr;
    };
    const Case cases[] = {
        {0, 2, 16, 0x02},                           // due at once, seen after the first wait
        {255 * 16, 256, 255 * 16 + 750, 0x03},      // found by the 256th pass, which steps first
        {255 * 16 + 1, 257, 256 * 16 + 750, 0x03},  // arrives in the 256th pass's wait
        {511 * 16 + 750, 512, 511 * 16 + 1500, 0x04},
    };
    for (const Case& c : cases) {
        FlowWorld t;
        const auto start = t.machine.clock();
        const std::uint16_t rng = t.state.rng_state;
        t.after(c.key_units, tap(scan::a));
        ASSERT_TRUE(t.finishes(show_title));
        EXPECT_EQ(t.machine.clock() - start, c.return_units) << "key at " << c.key_units;
        EXPECT_EQ(t.state.rng_state, drawn(rng, 3000 + c.passes)) << "key at " << c.key_units;
        EXPECT_EQ(t.attr_at(16, 3), c.logo_attr) << "key at " << c.key_units;
        EXPECT_EQ(t.attr_at(17, 4), c.logo_attr) << "key at " << c.key_units;
    }
}

TEST(ShowTitle, TheLogoRunsThroughEveryForegroundColourAndBlocksKeepTheirs) {
    FlowWorld t;
    std::vector<std::uint8_t> colours;
    t.front_end.watch = [&](Machine&) {
        const std::uint8_t attr = t.attr_at(16, 3);
        if (colours.empty() || colours.back() != attr) {
            colours.push_back(attr);
        }
    };
    // Nine colour steps of 256 passes and 750 units each, then the key.
    t.after(9 * (256 * 16 + 750) + 100, tap(scan::a));
    ASSERT_TRUE(t.finishes(show_title));
    t.front_end.watch = nullptr;
    // Nine steps give ten entries. 7 goes to 0 and not to 8, so the logo is black for one round
    // and the bright colours are not used.
    EXPECT_EQ(colours, (std::vector<std::uint8_t>{2, 3, 4, 5, 6, 7, 0, 1, 2, 3}));
    int logo_cells = 0;
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 40; ++column) {
            if (t.char_at(row, column) > BLOCK) {
                ++logo_cells;
                EXPECT_EQ(t.attr_at(row, column), 0x03) << row << "," << column;
            } else {
                EXPECT_EQ(t.attr_at(row, column), 0x02) << row << "," << column;
            }
        }
    }
    // The bars alone are 22 + 20 = 42 cells, so a higher count needs cells of the logo itself.
    EXPECT_GT(logo_cells, 42);  // the logo and both bars under it
}

}  // namespace
}  // namespace zemvo
