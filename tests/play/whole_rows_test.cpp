// SPDX-License-Identifier: GPL-2.0-or-later
// The suns' drift and the mould's growth read whole rows at once. Here each is held against
// the walk a cell at a time that the rules describe, on fields chosen for the edges of a
// row read at once (the first and last columns, the frame, lines of suns end to end, rows
// of nothing but mould) and on many random ones, from every place of the player.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "play/mould.hpp"
#include "play/suns.hpp"
#include "play_helpers.hpp"

namespace zemvo {
namespace {

using testing::TestWorld;

// ---- The rules walked a cell at a time.

void walk_move_sun(Playfield& page, CellOffset from, CellOffset to) {
    // The target takes the whole SUN_CELL, attribute included, while the source loses just its
    // character. A sun of another colour therefore takes the usual one as it moves and leaves a
    // blank in its old colour.
    page.set_cell(to, SUN_CELL);
    page.set_char(from, EMPTY);
}

// Goes by the character alone, so mould of any colour counts.
void walk_count_mould(const Playfield& page, CellOffset cell, WorldState& state) {
    if (page.cell_char(cell) == MOULD) {
        ++state.mould_count;
    }
}

// Works outward from the player's column on both sides, and each sun steps one cell back toward
// it. The nearest sun goes first and makes room for the next: with the player in column 5, suns in
// 2 and 3 and a blank in 4, the sun in 3 moves to 4, then the one in 2 to 3. Walking inward would
// leave the second sun blocked, or carry one sun along several cells.
void walk_row_scans(Playfield& page, WorldState& state, int row, int player_column) {
    walk_count_mould(page, cell_at(row, player_column), state);
    for (int column = player_column - 1; column >= 0; --column) {
        const CellOffset cell = cell_at(row, column);
        // The count comes before the move, and a move touches a sun and a blank, so it can't
        // disturb the number.
        walk_count_mould(page, cell, state);
        const CellOffset right = step(cell, delta_right);
        if (page.cell_char(cell) == SUN && page.cell_char(right) == EMPTY) {
            walk_move_sun(page, cell, right);
        }
        // The test comes after the work, so column 0 is visited by this loop just when it starts
        // there, with the player in column 1. From column 2 onward it ends at column 1, and mould
        // in column 0 goes uncounted. The loop to the right has no such stop and takes in column
        // 39.
        if (column <= 1) {
            break;
        }
    }
    for (int column = player_column + 1; column <= 39; ++column) {
        const CellOffset cell = cell_at(row, column);
        walk_count_mould(page, cell, state);
        const CellOffset left = step(cell, delta_left);
        if (page.cell_char(cell) == SUN && page.cell_char(left) == EMPTY) {
            walk_move_sun(page, cell, left);
        }
    }
}

// Moves the suns of one row a single step up or down. Columns 0 and 39 are left out, though the
// sideways scans can reach them.
void walk_vertical_pass(Playfield& page, int row, int toward) {
    for (int column = 1; column <= 38; ++column) {
        const CellOffset cell = cell_at(row, column);
        const CellOffset target = step(cell, toward);
        if (page.cell_char(cell) == SUN && page.cell_char(target) == EMPTY) {
            walk_move_sun(page, cell, target);
        }
    }
}

// The player's row gets the sideways scan alone. The others are taken outward from it, so a nearer
// row has made its gaps before the next one looks for them, and a sun that has changed rows isn't
// met again. As each row is scanned sideways before its vertical pass, a sun can make one step of
// each kind in a tick and so move diagonally.
void walk_drift_suns(World& world) {
    Playfield& page = world.page;
    WorldState& state = world.state;
    const int player_row = row_of(state.player_pos);
    const int player_column = column_of(state.player_pos);
    // Each drift counts afresh; the row scans below add to it.
    state.mould_count = 0;
    walk_row_scans(page, state, player_row, player_column);
    for (int row = player_row - 1; row >= 1; --row) {
        walk_row_scans(page, state, row, player_column);
        walk_vertical_pass(page, row, delta_down);
        // The same late test as for the columns: going up, row 1 is scanned just when the player
        // is in row 2. From row 3 or lower the walk ends at row 2. Going down, it runs through row
        // 24.
        if (row <= 2) {
            break;
        }
    }
    for (int row = player_row + 1; row <= 24; ++row) {
        walk_row_scans(page, state, row, player_column);
        walk_vertical_pass(page, row, delta_up);
    }
}

// One generation in two passes. The first marks the blanks beside mould with a tag, the second
// turns tags into mould, mould into blocks and blocks into suns. Writing mould straight away would
// let the first pass meet it further on and spread it again in the same generation.
void walk_grow_mould(World& world) {
    Playfield& page = world.page;
    world.state.mould_count = 0;
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        if (page.cell_char(offset) != MOULD) {
            continue;
        }
        for (const int delta : {delta_up, delta_left, delta_right, delta_down}) {
            const CellOffset neighbour = step(offset, delta);
            // The page's bounds are the sole limit; columns are not looked at. A step right from
            // column 39 thus reaches column 0 of the next row, while one up from row 0 is dropped.
            if (Playfield::in_page(neighbour) && page.cell_char(neighbour) == EMPTY) {
                page.set_char(neighbour, GROWTH_TAG);
            }
        }
    }
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        // Each cell is read once, so it moves on by one stage at most: mould that becomes a block
        // here isn't a sun until the next generation.
        switch (page.cell_char(offset)) {
        case GROWTH_TAG:
            page.set_cell(offset, MOULD_CELL);
            // The old mould has turned to blocks by the end, so the new cells are all the mould
            // there is. Tags that were on the page beforehand count as well.
            ++world.state.mould_count;
            break;
        case MOULD:
            page.set_cell(offset, BLOCK_CELL);
            break;
        case BLOCK:
            page.set_cell(offset, SUN_CELL);
            break;
        default:
            break;
        }
    }
}

// ---- Fields.

using Field = std::function<void(TestWorld&)>;

// Both row bounds are included, and columns 0 and 39 are filled too, so a field made this way
// overwrites the sides of the frame.
void fill_rows(TestWorld& t, int first, int last,
               const std::function<std::uint16_t(int, int)>& cell) {
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < page_columns; ++column) {
            t.put(row, column, cell(row, column));
        }
    }
}

// A random page: mostly the things the rules look for, blanks of other colours, and now and
// then any byte at all.
Field random_field(std::uint32_t seed, unsigned suns_in_8, unsigned mould_in_8) {
    return [=](TestWorld& t) {
        // Seeded inside the returned function, so a field lays down the same page each time it is
        // called.
        std::uint32_t noise = seed;
        const auto next = [&noise] {
            noise = noise * 1103515245U + 12345U;
            // The low bits of such a generator repeat after very few steps, so the lowest eight
            // are dropped.
            return noise >> 8;
        };
        fill_rows(t, 0, 24, [&](int, int) -> std::uint16_t {
            const std::uint32_t r = next();
            // The low three bits choose the kind and the next four the variant. With 5 and 1,
            // kinds 0 to 4 are suns, 5 is mould and 6 and 7 go to the switch; when the two add up
            // to 8 the switch is never reached.
            const unsigned kind = r % 8;
            const unsigned other = (r >> 3) % 16;
            if (kind < suns_in_8) {
                return other == 0 ? cell_word(0x0E, SUN) : SUN_CELL;
            }
            if (kind < suns_in_8 + mould_in_8) {
                return other == 0 ? cell_word(0x01, MOULD) : MOULD_CELL;
            }
            switch (other) {
            case 0:
                return BLOCK_CELL;
            case 1:
                return cell_word(0x02, GROWTH_TAG);
            case 2:
                return HEART_CELL;
            case 3:
                return SHOT_CELL;
            case 4:
                return cell_word(FRAME_ATTR, FRAME_VERTICAL);
            case 5:
                // Shifts past the seven bits already used, so character and attribute come from
                // fresh ones.
                return static_cast<std::uint16_t>(r >> 7);
            case 6:
                return cell_word(0x03, EMPTY);
            default:
                return EMPTY_CELL;
            }
        });
    };
}

struct RowCase {
    const char* name;
    Field field;
};

// Fields on a framed page, each tried from every place of the player.
std::vector<RowCase> edge_cases() {
    return {
        {"suns in the first and last columns of the play area",
         [](TestWorld& t) {
             for (int row = 2; row <= 23; ++row) {
                 t.put(row, 1, SUN_CELL);
                 t.put(row, 38, SUN_CELL);
             }
         }},
        {"suns in the frame's columns and rows",
         [](TestWorld& t) {
             for (int row = 0; row <= 24; ++row) {
                 t.put(row, 0, SUN_CELL);
                 t.put(row, 39, SUN_CELL);
             }
             for (int column = 0; column < page_columns; ++column) {
                 t.put(1, column, SUN_CELL);
                 t.put(24, column, SUN_CELL);
             }
         }},
        {"rows of suns end to end, one gap in the middle of each",
         [](TestWorld& t) {
             fill_rows(t, 2, 23, [](int row, int column) {
                 // The gap moves one column right with each row, from 12 in row 2 to 33 in row 23,
                 // so it meets a row at many different places.
                 return column == 10 + row ? EMPTY_CELL : SUN_CELL;
             });
         }},
        {"rows of suns end to end, one gap at either end",
         [](TestWorld& t) {
             fill_rows(t, 2, 23, [](int row, int column) {
                 return column == (row % 2 == 0 ? 1 : 38) ? EMPTY_CELL : SUN_CELL;
             });
         }},
        {"rows of nothing but mould, the frame too",
         [](TestWorld& t) { fill_rows(t, 0, 24, [](int, int) { return MOULD_CELL; }); }},
        {"every other row mould, suns between",
         [](TestWorld& t) {
             fill_rows(t, 1, 24, [](int row, int) { return row % 2 == 0 ? MOULD_CELL : SUN_CELL; });
         }},
        {"suns and blanks by turns in every row and column",
         [](TestWorld& t) {
             fill_rows(t, 2, 23, [](int row, int column) {
                 // The blanks carry an attribute of their own, which shows whether emptiness is
                 // judged by the character and whether a departing sun puts back the right cell.
                 return (row + column) % 2 == 0 ? SUN_CELL : cell_word(0x03, EMPTY);
             });
         }},
        {"dense random suns", random_field(1, 5, 1)},
        {"sparse random suns and mould", random_field(2, 1, 2)},
        {"half suns, half mould", random_field(3, 4, 4)},
    };
}

// Compares whole cells, colours included, then the mould count. The fast side must also have made
// no access outside the page, which a row read at once could do at its ends. A failed assertion
// leaves this helper alone, so callers ask for a fatal failure themselves.
void expect_same_page(const TestWorld& fast, const TestWorld& walked) {
    for (int row = 0; row < page_rows; ++row) {
        for (int column = 0; column < page_columns; ++column) {
            ASSERT_EQ(fast.at(row, column), walked.at(row, column))
                << "row " << row << " column " << column;
        }
    }
    ASSERT_EQ(fast.state.mould_count, walked.state.mould_count);
    ASSERT_EQ(fast.page.stray_accesses(), 0U);
}

// Copies the cells and none of the state, so the drift tests set the player's position on the
// second world separately.
void copy_page(const TestWorld& from, TestWorld& to) {
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        to.page.set_cell(offset, from.page.cell(offset));
    }
}

TEST(WholeRows, DriftSunsDoesWhatTheCellByCellWalkDoes) {
    for (const RowCase& c : edge_cases()) {
        SCOPED_TRACE(c.name);
        for (int row = 0; row < page_rows; ++row) {
            for (int column = 0; column < page_columns; ++column) {
                SCOPED_TRACE(::testing::Message() << "player at " << row << "," << column);
                TestWorld fast;
                testing::quiet_frame(fast);
                c.field(fast);
                // Moves the position alone and draws no player there, so the same field is tried
                // around each centre.
                fast.state.player_pos = cell_at(row, column);
                TestWorld walked;
                copy_page(fast, walked);
                walked.state.player_pos = fast.state.player_pos;
                // A few ticks running: each drift starts from what the last one left.
                for (int tick = 0; tick < 3; ++tick) {
                    drift_suns(fast.world);
                    walk_drift_suns(walked.world);
                    expect_same_page(fast, walked);
                    if (::testing::Test::HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(WholeRows, DriftSunsFromAnOddPlayerOffset) {
    // The player's row and column come from his offset by division: an odd one reads as
    // the cell it lies in.
    TestWorld fast;
    testing::quiet_frame(fast);
    random_field(4, 3, 2)(fast);
    // cell_at(12, 20) is 1000, so the offset is 1001: divided by 80 it gives row 12 with 41 left
    // over, and half of that, rounded down, is column 20.
    fast.state.player_pos = cell_at(12, 20) + 1;
    TestWorld walked;
    copy_page(fast, walked);
    walked.state.player_pos = fast.state.player_pos;
    drift_suns(fast.world);
    walk_drift_suns(walked.world);
    expect_same_page(fast, walked);
}

TEST(WholeRows, GrowMouldDoesWhatTheCellByCellWalkDoes) {
    std::vector<RowCase> cases = edge_cases();
    cases.push_back({"mould in the page's corners and along its edges", [](TestWorld& t) {
                         fill_rows(t, 0, 24, [](int row, int column) {
                             const bool edge = row == 0 || row == 24 || column == 0 || column == 39;
                             // Along the top row columns 1 and 2 hold mould and column 3 is blank.
                             // Growth there meets the page's bounds on one side and open blanks on
                             // the other.
                             return edge && (row + column) % 3 != 0 ? MOULD_CELL : EMPTY_CELL;
                         });
                     }});
    cases.push_back(
        {"mould at the end of a row beside blanks at the start of the next", [](TestWorld& t) {
             // Blocks fill the space between the side columns, so growth can reach column 0 just
             // by stepping right off the end of the row above: mould at row 0, column 39 seeds row
             // 1, column 0.
             fill_rows(t, 0, 24, [](int row, int column) {
                 if (column == 39 && row % 2 == 0) {
                     return MOULD_CELL;
                 }
                 return column == 0 || column == 39 ? EMPTY_CELL : BLOCK_CELL;
             });
         }});
    // Twenty seeds in a row pair each of the four sun shares with each of the five mould shares
    // once. Seed 19 gives 3 and 5, a page of suns and mould with nothing else.
    for (std::uint32_t seed = 10; seed < 30; ++seed) {
        cases.push_back({"random", random_field(seed, seed % 4, 1 + seed % 5)});
    }
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld fast;
        testing::quiet_frame(fast);
        c.field(fast);
        TestWorld walked;
        copy_page(fast, walked);
        // Three generations follow a new mould cell through its whole course: it appears in the
        // first, spreads and hardens in the second and is a sun after the third.
        for (int generation = 0; generation < 3; ++generation) {
            SCOPED_TRACE(::testing::Message() << "generation " << generation);
            grow_mould(fast.world);
            walk_grow_mould(walked.world);
            expect_same_page(fast, walked);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

}  // namespace
}  // namespace zemvo
