// SPDX-License-Identifier: GPL-2.0-or-later
#include "scores/entry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "flow/flow_world.hpp"
#include "machine/pc/scan_codes.hpp"
#include "scores/record.hpp"
#include "screen/glyphs.hpp"

namespace zemvo {
namespace {

using testing::FlowWorld;
using testing::taps;
using Bytes = std::vector<std::uint8_t>;
using Name = std::array<std::uint8_t, 4>;

std::string name_of(const Name& name) { return std::string(name.begin(), name.end()); }

// Slot i holds `scores[i]` under the name "i" repeated ("0000", "1111", ... ";;;;").
void fill_table(WorldState& s, const std::array<std::uint16_t, 12>& scores) {
    // Each slot gets a name that tells where it began, so a name that parts from its score during
    // the shift can be seen. Slots 10 and 11 get ':' and ';', the characters after '9'.
    for (std::size_t i = 0; i < 12; ++i) {
        s.hs_scores[i] = scores[i];
        s.hs_names[i].fill(static_cast<std::uint8_t>('0' + i));
    }
}

// Slots 0 to 9 are searched from the top for the first score not above the new one. For 70 in the
// built-in table that is slot 3, which holds 70 itself, so the newcomer stands above its equal.
// Slots 3 to 9 move down one, what was in slot 10 is lost and slot 11 stays put.
TEST(EnterHighScore, PlacesTheScoreAboveEqualOnesAndPushesTheTenthIntoSlot10) {
    struct Case {
        const char* what;
        std::array<std::uint16_t, 12> table;
        std::uint16_t score;
        std::array<std::uint16_t, 12> scores;
        std::string names;  // the first character of each slot's name; '*' the new entry
    };
    const std::array<std::uint16_t, 12> builtin = {100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 2};
    const Case cases[] = {
        {"equal to the tenth",
         builtin,
         10,
         {100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 10, 2},
         "012345678*9;"},
        {"equal to the fourth",
         builtin,
         70,
         {100, 90, 80, 70, 70, 60, 50, 40, 30, 20, 10, 2},
         "012*3456789;"},
        {"between two",
         builtin,
         85,
         {100, 90, 85, 80, 70, 60, 50, 40, 30, 20, 10, 2},
         "01*23456789;"},
        {"above all",
         builtin,
         65535,
         {65535, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 2},
         "*0123456789;"},
        {"an all-zero table takes 0", {}, 0, {}, "*0123456789;"},
        {"all equal",
         {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50},
         50,
         {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50},
         "*0123456789;"},
        {"slot 11 is never compared",
         {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 65535},
         4,
         {9, 8, 7, 6, 5, 4, 4, 3, 2, 1, 0, 65535},
         "01234*56789;"},
    };
    for (const Case& c : cases) {
        FlowWorld t;
        fill_table(t.state, c.table);
        t.state.score = c.score;
        t.after(100, taps({0x11, 0x2D, 0x15, 0x2C, scan::esc}));  // W X Y Z, then Esc confirms
        ASSERT_TRUE(t.finishes(enter_high_score)) << c.what;
        std::string names;
        for (std::size_t i = 0; i < 12; ++i) {
            const std::string name = name_of(t.state.hs_names[i]);
            // Boils a name down to one character: '*' for the typed one, its own letter for an
            // untouched one, '?' for a mixture, which no expected string contains.
            names += name == "WXYZ" ? '*' : name == std::string(4, name[0]) ? name[0] : '?';
        }
        EXPECT_EQ(t.state.hs_scores, c.scores) << c.what;
        EXPECT_EQ(names, c.names) << c.what;
        ASSERT_EQ(t.store.writes.size(), 1U) << c.what;
        // The block written holds the table as it now stands, scores low byte first.
        const Block& written = t.store.writes[0];
        // Twelve two-byte scores start at byte 26 and end at 49, and twelve four-byte names follow
        // from 50 to 97. The shift binds tighter than the bitwise or, so the high byte is moved up
        // before the two are joined.
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(written[26 + 2 * i] | written[27 + 2 * i] << 8, c.scores[i])
                << c.what << ", slot " << i;
            EXPECT_EQ(name_of({written[50 + 4 * i], written[51 + 4 * i], written[52 + 4 * i],
                               written[53 + 4 * i]}),
                      name_of(t.state.hs_names[i]))
                << c.what << ", slot " << i;
        }
    }
}

// The tenth score is 10, so 9 misses by one, while an equal 10 would have entered. The call must
// return at once and leave no trace on table, store, clock, keys or screen.
TEST(EnterHighScore, AScoreBelowTheTenthChangesAndShowsNothing) {
    FlowWorld t;
    fill_table(t.state, {100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 2});
    const WorldState before = t.state;
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        // Fills the page with a known cell, so that anything drawn would stand out in the check at
        // the end.
        t.page.set_cell(offset, MOULD_CELL);
    }
    t.machine.deliver_scan_byte(scan::a);  // a key waiting stays waiting
    t.state.score = 9;
    const auto clock = t.machine.clock();
    ASSERT_TRUE(t.finishes(enter_high_score));
    EXPECT_EQ(t.state.hs_scores, before.hs_scores);
    EXPECT_EQ(t.state.hs_names, before.hs_names);
    EXPECT_TRUE(t.store.writes.empty());
    EXPECT_EQ(t.machine.clock(), clock);
    EXPECT_FALSE(t.machine.key_queue().empty());
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        ASSERT_EQ(t.page.cell(offset), MOULD_CELL) << "cell " << offset;
    }
}

// The second player is at the controls with the first one's score saved, so a mix-up of the two
// would show in the label as well as in the status fields.
TEST(EnterHighScore, TheScreenAsksTheRightPlayerForHisName) {
    FlowWorld t;
    t.state.current_player = 1;
    t.state.saved_scores = {321, 0};
    t.state.score = 4321;
    std::string prompt;
    std::string label;
    std::string status;
    Cursor cursor{};
    t.front_end.watch = [&](Machine& machine) {
        // Keeps the first screen seen and ignores later calls, since the underscores turn into
        // letters once the keys arrive.
        if (prompt.empty()) {
            prompt = t.text(12, 0, 40);
            label = t.text(10, 14, 12);
            status = t.text(0, 1, 5) + "|" + t.text(0, 33, 5);
            cursor = machine.cursor_position();
        }
    };
    t.after(100, taps({scan::a, scan::b, scan::c, scan::d, scan::esc}));
    ASSERT_TRUE(t.finishes(enter_high_score));
    EXPECT_EQ(prompt, std::string(1, char(FRAME_VERTICAL)) +
                          " New High: Enter your name - ____     " + char(FRAME_VERTICAL));
    EXPECT_EQ(label, "  Player 2  ");
    EXPECT_EQ(status, "00321|04321");
    EXPECT_EQ(cursor.row, 12);
    // The first underscore of the prompt is in column 30, so the cursor waits where the first
    // letter will go.
    EXPECT_EQ(cursor.column, 30);
    EXPECT_EQ(t.text(12, 30, 4), "ABCD");
}

// Keys typed at the name prompt, after a score that reaches slot 0 of the built-in table.
TEST(EnterHighScore, NameEntryTakesFourCharactersAndAConfirmingKey) {
    struct Case {
        const char* what;
        Bytes keys;
        std::string name;
    };
    const Case cases[] = {
        {"four letters and A to confirm", taps({scan::b, scan::e, scan::d, scan::a, scan::a}),
         "BEDA"},
        {"Backspace before the first character is ignored",
         taps({scan::backspace, scan::backspace, scan::a, scan::b, scan::c, scan::d, scan::esc}),
         "ABCD"},
        {"Backspace after the fourth takes it back",
         taps({scan::a, scan::b, scan::c, scan::d, scan::backspace, scan::x, scan::esc}), "ABCX"},
        {"Backspace down to nothing, then past it",
         taps({scan::a, scan::b, scan::backspace, scan::backspace, scan::backspace, scan::c,
               scan::d, scan::e, scan::x, scan::esc}),
         "CDEX"},
        {"Esc and Enter while typing do nothing",
         taps({scan::esc, scan::a, scan::enter, scan::b, scan::esc, scan::c, scan::d, scan::enter,
               scan::esc}),
         "ABCD"},
        {"Tab and Space type, F1 types its digit",
         taps({scan::tab, scan::space, scan::f1, scan::z, scan::enter, scan::space}), "t 1Z"},
    };
    for (const Case& c : cases) {
        FlowWorld t;
        t.state.score = 500;
        // Well above the score, so the status line grants no bonus. A smiley would draw random
        // values and spoil the check that typing draws none.
        t.state.bonus_threshold = 60000;
        const std::uint16_t rng = t.state.rng_state;
        // The keys come a few at a time, so the entry waits for them.
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            // Two bytes share each time: indices 0 and 1 come at 1000, 2 and 3 at 2000.
            t.front_end.at(1000 * (i / 2 + 1), {c.keys[i]});
        }
        ASSERT_TRUE(t.finishes(enter_high_score)) << c.what;
        EXPECT_EQ(name_of(t.state.hs_names[0]), c.name) << c.what;
        EXPECT_EQ(t.text(12, 30, 4), c.name) << c.what << ": the echo";
        // One past the last of the four cells, 30 to 33.
        EXPECT_EQ(t.machine.cursor_position().column, 34) << c.what;
        EXPECT_EQ(t.store.writes.size(), 1U) << c.what;
        EXPECT_EQ(t.state.rng_state, rng) << c.what << ": typing draws no random values";
        // The confirming key has been taken as well, so nothing is left over for whatever reads
        // the keys next.
        EXPECT_TRUE(t.machine.key_queue().empty()) << c.what;
    }
}

// The keys come in two bursts with a long pause between. The watcher looks once, after 2000, when
// the Backspace has been dealt with and the C has yet to come.
TEST(EnterHighScore, BackspaceShowsTheUnderscoreAgainWithTheCursorOnIt) {
    FlowWorld t;
    t.state.score = 500;
    t.after(100, taps({scan::a, scan::b, scan::backspace}));
    t.after(5000, taps({scan::c, scan::d, scan::e, scan::esc}));
    std::string shown;
    std::uint8_t column = 0;
    t.front_end.watch = [&](Machine& machine) {
        if (machine.clock() > 2000 && shown.empty()) {
            shown = t.text(12, 28, 6);
            column = machine.cursor_position().column;
        }
    };
    ASSERT_TRUE(t.finishes(enter_high_score));
    // The text starts at column 28, so A is in column 30 and the restored underscore in 31, where
    // the cursor must be.
    EXPECT_EQ(shown, "- A___");
    EXPECT_EQ(column, 31);
    EXPECT_EQ(name_of(t.state.hs_names[0]), "ACDE");
}

TEST(EnterHighScore, EnterCannotConfirmAName) {
    FlowWorld t;
    t.state.score = 500;
    t.after(100, taps({scan::a, scan::b, scan::c, scan::d}));
    t.after(200, taps({scan::enter, scan::enter}));
    // The entry would wait for ever without a confirming key, so the clock is given an end and the
    // call is expected not to finish.
    t.machine.set_stop_clock(1'000'000);
    EXPECT_FALSE(t.finishes(enter_high_score)) << "the entry went on without a confirming key";
    EXPECT_TRUE(t.store.writes.empty());
    // The letters go into the table while they are typed, but the store is written after the
    // confirmation, so the name is here and no write is.
    EXPECT_EQ(name_of(t.state.hs_names[0]), "ABCD");
}

// The score meets the threshold as the entry screen shows its status line, so one smiley is placed
// and the threshold goes to 10000, out of reach of further updates. The random state must move
// here, in contrast to the typing test, where the threshold was kept away.
TEST(EnterHighScore, ABonusOnTheEntryScreenIsTheOnlyRandomDraw) {
    FlowWorld t;
    t.state.score = 5000;
    t.state.bonus_threshold = 5000;
    const std::uint16_t rng = t.state.rng_state;
    t.after(100, taps({scan::a, scan::b, scan::c, scan::d, scan::esc}));
    ASSERT_TRUE(t.finishes(enter_high_score));
    EXPECT_EQ(t.state.bonus_threshold, 10000);
    EXPECT_EQ(t.state.smiley_active, 1);
    EXPECT_NE(t.state.rng_state, rng);
}

}  // namespace
}  // namespace zemvo
