// SPDX-License-Identifier: GPL-2.0-or-later
// The death sequence: the explosion of sparks and the curtain of mould, with its key polls.
#include "play/death.hpp"

#include <gtest/gtest.h>

#include <array>

#include "keyboard/handler.hpp"
#include "machine/pc/beep.hpp"
#include "machine/pc/scan_codes.hpp"
#include "play_helpers.hpp"
#include "screen/frame.hpp"

namespace zemvo {
namespace {

using testing::place_player;
using testing::TestWorld;

constexpr unsigned curtain_cells = 836;

// A framed field with the player at (row, column), run until the stop clock (0: no stop).
// Returns true when the sequence ran to its end.
bool run_death(TestWorld& t, int row, int column, std::uint64_t stop_clock) {
    testing::quiet_frame(t);
    place_player(t, row, column);
    if (stop_clock != 0) {
        t.machine.set_stop_clock(stop_clock);
    }
    try {
        death_sequence(t.world);
    } catch (const RunStopped&) {
        return false;
    }
    return true;
}

int interior_count(const TestWorld& t, std::uint8_t character) {
    int n = 0;
    testing::for_each_interior(
        [&](int row, int column) { n += t.char_at(row, column) == character ? 1 : 0; });
    return n;
}

int page_count(const TestWorld& t, std::uint8_t character) {
    int n = 0;
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        n += t.page.cell_char(offset) == character ? 1 : 0;
    }
    return n;
}

// The explosion lasts max(r - 2, 23 - r, c - 1, 38 - c) + 1 waves of eight beeps. Stopped in
// its last beep, no curtain cell is written yet; stopped one unit later, in the next beep,
// the first curtain cell is there and no spark is left on the field.
TEST(Explosion, WavesFromWhereThePlayerDied) {
    struct Case {
        int row, column;
        unsigned waves;
    };
    const Case cases[] = {{12, 20, 20}, {2, 1, 38}, {23, 38, 38}, {5, 30, 30}, {22, 3, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.row << "," << c.column);
        const std::uint64_t explosion_units = c.waves * 8U * beep_units;
        {
            TestWorld t;
            EXPECT_FALSE(run_death(t, c.row, c.column, explosion_units));
            EXPECT_EQ(t.machine.beeps_started(), c.waves * 8U);
            EXPECT_EQ(interior_count(t, MOULD), 0);
        }
        {
            TestWorld t;
            EXPECT_FALSE(run_death(t, c.row, c.column, explosion_units + 1));
            EXPECT_EQ(t.machine.beeps_started(), c.waves * 8U + 1U);
            EXPECT_EQ(interior_count(t, MOULD), 1);
            EXPECT_EQ(page_count(t, SPARK), 0);
        }
    }
}

// Each spark stops in the last interior cell along its direction.
TEST(Explosion, SparksEndBesideTheFrame) {
    TestWorld t;
    EXPECT_FALSE(run_death(t, 12, 20, 160U * beep_units + 1));
    const std::array<CellOffset, 8> expected{cell_at(2, 20), cell_at(12, 38), cell_at(23, 20),
                                             cell_at(12, 1), cell_at(2, 10),  cell_at(2, 30),
                                             cell_at(23, 9), cell_at(23, 31)};
    EXPECT_EQ(t.state.spark_positions, expected);
}

TEST(Explosion, FirstBeepComesBeforeAnythingIsWritten) {
    TestWorld t;
    EXPECT_FALSE(run_death(t, 12, 20, 1));
    for (const CellOffset p : t.state.spark_positions) {
        EXPECT_EQ(p, cell_at(12, 20));
    }
    EXPECT_EQ(t.at(12, 20), testing::player_word(PLAYER_UP));
    EXPECT_EQ(page_count(t, SPARK), 0);
}

// The sparks fly through everything but the frame, leaving blanks in their own colour; the
// player's cell keeps its colour, and cells off the eight lines are untouched. Stopped in the
// curtain's first beep: its one cell is the only mould in row 2.
TEST(Explosion, SparksTakeEverythingButTheFrame) {
    TestWorld t;
    testing::quiet_frame(t);
    const std::uint16_t things[] = {BLOCK_CELL, SUN_CELL,    HEART_CELL, MOULD_CELL,
                                    CLUB_CELL,  SMILEY_CELL, SHOT_CELL,  EMPTY_CELL};
    const auto thing_at = [&](int row, int column) {
        return row == 2 ? EMPTY_CELL : things[(row * 38 + column) % 8];
    };
    testing::for_each_interior(
        [&](int row, int column) { t.put(row, column, thing_at(row, column)); });
    place_player(t, 12, 20);
    t.machine.set_stop_clock(160U * beep_units + 1);
    EXPECT_THROW(death_sequence(t.world), RunStopped);
    int curtain = 0;
    testing::for_each_interior([&](int row, int column) {
        const int dr = row - 12;
        const int dc = column - 20;
        const bool on_a_line = dr == 0 || dc == 0 || dr == dc || dr == -dc;
        if (row == 2 && t.at(row, column) == MOULD_CELL) {
            ++curtain;
        } else if (row == 12 && column == 20) {
            EXPECT_EQ(t.at(row, column), cell_word(PLAYER_ATTR, EMPTY));
        } else if (on_a_line) {
            EXPECT_EQ(t.at(row, column), cell_word(0x04, EMPTY)) << row << "," << column;
        } else {
            EXPECT_EQ(t.at(row, column), thing_at(row, column)) << row << "," << column;
        }
    });
    EXPECT_EQ(curtain, 1);
    EXPECT_EQ(page_count(t, SPARK), 0);
}

TEST(Curtain, FillsEveryInteriorCellAndNothingElse) {
    TestWorld t;
    testing::quiet_frame(t);
    t.state.score = 4321;
    t.state.bonus_threshold = 65535;
    t.frame();  // the status line shows the score
    place_player(t, 7, 33);
    t.put(9, 9, BLOCK_CELL);
    t.put(20, 5, cell_word(0x4F, 'x'));
    const auto before = t.page.bytes();
    death_sequence(t.world);
    testing::for_each_interior([&](int row, int column) {
        ASSERT_EQ(t.at(row, column), MOULD_CELL) << row << "," << column;
    });
    for (int row = 0; row < page_rows; ++row) {
        for (int column = 0; column < page_columns; ++column) {
            if (row >= 2 && row <= 23 && column >= 1 && column <= 38) {
                continue;
            }
            const CellOffset cell = cell_at(row, column);
            ASSERT_EQ(t.page.cell(cell), cell_word(before[cell + 1], before[cell]))
                << row << "," << column;
        }
    }
    // 8 beeps a wave (max(5, 16, 32, 5) + 1 = 33 waves) and one beep for every curtain cell,
    // and nothing else takes time.
    EXPECT_EQ(t.machine.beeps_started(), 33U * 8U + curtain_cells);
    EXPECT_EQ(t.machine.clock(), (33U * 8U + curtain_cells) * beep_units);
    for (const std::uint16_t depth : t.state.curtain_depth) {
        EXPECT_EQ(depth, 1760);
    }
    EXPECT_EQ(t.page.stray_accesses(), 0U);
}

// Each column fills from the top: at any moment the mould in a column is the run of cells
// from row 2 down to depth / 80 + 1.
TEST(Curtain, ColumnsFillFromTheTop) {
    for (const unsigned cells : {1U, 100U, 500U, 835U}) {
        SCOPED_TRACE(cells);
        TestWorld t;
        EXPECT_FALSE(run_death(t, 12, 20, (160U + cells - 1) * beep_units + 1));
        unsigned total = 0;
        for (int column = 1; column <= 38; ++column) {
            const unsigned depth = t.state.curtain_depth[static_cast<std::size_t>(column - 1)];
            ASSERT_EQ(depth % 80, 0U);
            total += depth / 80;
            for (int row = 2; row <= 23; ++row) {
                const bool filled = static_cast<unsigned>(row) <= depth / 80 + 1;
                EXPECT_EQ(t.char_at(row, column) == MOULD, filled) << row << "," << column;
            }
        }
        EXPECT_EQ(total, cells);
    }
}

// Between two curtain cells the random source gives one value for the key poll after the
// first and one for every visit to a column that is not yet full; a full column is passed
// over without a draw. From the first cell's column a pass may go round several times before
// the next cell's column takes a cell, so the visits are the ones on the way from the one
// column to the other plus some number of whole rounds of the unfinished columns. The end
// of the curtain, where most columns are full, shows it best.
TEST(Curtain, FullColumnsDrawNothing) {
    const auto stop_in_cell = [](unsigned cell, TestWorld& t) {
        EXPECT_FALSE(run_death(t, 12, 20, (160U + cell - 1) * beep_units + 1));
    };
    const auto column_of_cell = [](const TestWorld& before, const TestWorld& after) {
        for (std::size_t c = 0; c < 38; ++c) {
            if (before.state.curtain_depth[c] != after.state.curtain_depth[c]) {
                return c + 1;
            }
        }
        return std::size_t{0};
    };
    for (unsigned cell = 780; cell < curtain_cells; ++cell) {
        SCOPED_TRACE(cell);
        TestWorld previous, here, next;
        stop_in_cell(cell - 1, previous);
        stop_in_cell(cell, here);
        stop_in_cell(cell + 1, next);
        const std::size_t a = column_of_cell(previous, here);
        const std::size_t b = column_of_cell(here, next);
        ASSERT_NE(a, 0U);
        ASSERT_NE(b, 0U);
        unsigned on_the_way = 0;
        std::size_t c = a;
        do {
            c = c % 38 + 1;
            on_the_way += here.state.curtain_depth[c - 1] != 1760 ? 1 : 0;
        } while (c != b);
        unsigned unfinished = 0;
        for (const std::uint16_t depth : here.state.curtain_depth) {
            unfinished += depth != 1760 ? 1 : 0;
        }
        const std::uint32_t draws =
            testing::draws_between(here.state.rng_state, next.state.rng_state);
        ASSERT_GE(draws, 1 + on_the_way);
        EXPECT_EQ((draws - 1 - on_the_way) % unfinished, 0U)
            << draws << " draws, " << on_the_way << " on the way, " << unfinished
            << " columns unfinished";
    }
}

// After the last cell only its key poll draws: the rest of that pass finds full columns.
TEST(Curtain, NothingIsDrawnAfterTheLastCellButItsPoll) {
    TestWorld last, done;
    EXPECT_FALSE(run_death(last, 12, 20, (160U + curtain_cells - 1) * beep_units + 1));
    EXPECT_TRUE(run_death(done, 12, 20, 0));
    EXPECT_EQ(testing::draws_between(last.state.rng_state, done.state.rng_state), 1U);
}

// F10 pressed during the explosion waits in the queue; the curtain's first key poll finds it
// and pauses until the next key, then the curtain goes on.
TEST(Curtain, PauseKeyHaltsTheCurtainAtItsNextPoll) {
    constexpr std::uint64_t first_curtain_beep_end = (160U + 1U) * beep_units;
    constexpr std::uint64_t resume_clock = first_curtain_beep_end + 100000;
    struct Case {
        const char* name;
        std::uint64_t f10_clock;
        unsigned cells_before_pause;
    };
    const Case cases[] = {
        {"during the explosion", 5 * beep_units + 7, 1},
        {"during the curtain's 101st beep", first_curtain_beep_end + 100 * beep_units - 3, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t resume = resume_clock + c.cells_before_pause * beep_units;
        for (const bool stopped : {true, false}) {
            testing::ScriptedWorld t;
            install_key_interrupt_handler(t.world);
            t.state.bonus_threshold = 999;
            draw_frame(t.world);
            t.state.player_pos = player_start;
            t.front_end.at(c.f10_clock, {scan::f10, scan::f10 | scan::break_bit});
            t.front_end.at(resume, {scan::space, scan::space | scan::break_bit});
            if (stopped) {
                t.machine.set_stop_clock(resume - 1);
                EXPECT_THROW(death_sequence(t.world), RunStopped);
                unsigned cells = 0;
                for (const std::uint16_t depth : t.state.curtain_depth) {
                    cells += depth / 80;
                }
                EXPECT_EQ(cells, c.cells_before_pause);
                EXPECT_EQ(t.machine.beeps_started(), 160U + c.cells_before_pause);
            } else {
                death_sequence(t.world);
                const std::uint64_t beeps_units = (160U + curtain_cells) * beep_units;
                EXPECT_GE(t.machine.clock(),
                          beeps_units + (resume - first_curtain_beep_end -
                                         (c.cells_before_pause - 1) * beep_units));
                EXPECT_LT(t.machine.clock(), beeps_units +
                                                 (resume - first_curtain_beep_end -
                                                  (c.cells_before_pause - 1) * beep_units) +
                                                 Machine::idle_look_units);
                EXPECT_EQ(t.machine.beeps_started(), 160U + curtain_cells);
                EXPECT_TRUE(t.machine.key_queue().empty());
            }
        }
    }
}

TEST(Curtain, CommandKeysWork) {
    testing::ScriptedWorld t;
    install_key_interrupt_handler(t.world);
    t.state.bonus_threshold = 999;
    draw_frame(t.world);
    t.state.player_pos = player_start;
    t.front_end.at(100, {scan::f1, scan::f1 | scan::break_bit, scan::q, scan::q | scan::break_bit});
    death_sequence(t.world);
    EXPECT_EQ(t.state.auto_fire, 1);
    EXPECT_EQ(t.state.facing, 3);
}

}  // namespace
}  // namespace zemvo
