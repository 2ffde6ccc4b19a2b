// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the play-rule tests: steering the random source, counting its draws, filling
// parts of the field.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "screen/glyphs.hpp"
#include "screen/world.hpp"

namespace zemvo::testing {

// The random source is s <- s * 153 + 41 (mod 65536). 153 is odd, so it has an inverse
// mod 65536, and every value has exactly one state before it.
inline constexpr std::uint16_t rng_multiplier_inverse() {
    std::uint32_t x = 153;  // right to 3 bits; each Newton step doubles the bits
    for (int i = 0; i < 4; ++i) {
        x = (x * (2U - 153U * x)) & 0xFFFFU;
    }
    return static_cast<std::uint16_t>(x);
}
static_assert((153U * rng_multiplier_inverse() & 0xFFFFU) == 1U);

inline constexpr std::uint16_t rng_after(std::uint16_t s) {
    return static_cast<std::uint16_t>(s * 153U + 41U);
}
// The state from which the next draw returns `value`.
inline constexpr std::uint16_t rng_before(std::uint16_t value) {
    return static_cast<std::uint16_t>((value - 41U) * rng_multiplier_inverse());
}
static_assert(rng_after(rng_before(0x1234)) == 0x1234);

// Makes the next random_next return `value`.
inline void force_next_draw(WorldState& state, std::uint16_t value) {
    state.rng_state = rng_before(value);
}

using DrawTest = std::function<bool(std::uint16_t)>;

// The sum of a draw's two bytes, mod 256: the heart's trail and the smiley's sideways jump
// are decided by it.
inline constexpr unsigned byte_sum(std::uint16_t r) { return ((r & 0xFFU) + (r >> 8)) & 0xFFU; }

// Any draw at all: for the draws of a sequence that the test does not care about.
inline bool any_draw(std::uint16_t) { return true; }

// The first state (searching from 0) whose following draws pass the tests in order. Only
// the first draw of a sequence can be chosen freely; the rest follow from it, so the search
// looks through the whole period.
inline std::optional<std::uint16_t> rng_state_for(const std::vector<DrawTest>& tests) {
    for (std::uint32_t start = 0; start < 65536; ++start) {
        auto s = static_cast<std::uint16_t>(start);
        bool ok = true;
        for (const DrawTest& test : tests) {
            s = rng_after(s);
            if (!test(s)) {
                ok = false;
                break;
            }
        }
        if (ok) {
            return static_cast<std::uint16_t>(start);
        }
    }
    return std::nullopt;
}

// Sets the random source so that the following draws pass the tests in order; false when
// no state of the period does.
[[nodiscard]] inline bool seed_draws(WorldState& state, const std::vector<DrawTest>& tests) {
    const std::optional<std::uint16_t> start = rng_state_for(tests);
    if (!start) {
        return false;
    }
    state.rng_state = *start;
    return true;
}

// How many draws lead from state `from` to state `to` (0 when they are equal).
inline std::uint32_t draws_between(std::uint16_t from, std::uint16_t to) {
    std::uint32_t n = 0;
    while (from != to) {
        from = rng_after(from);
        ++n;
    }
    return n;
}

// Every interior cell (rows 2 to 23, columns 1 to 38).
template <typename F>
void for_each_interior(F&& f) {
    for (int row = 2; row <= 23; ++row) {
        for (int column = 1; column <= 38; ++column) {
            f(row, column);
        }
    }
}

inline void fill_interior(TestWorld& t, std::uint16_t word) {
    for_each_interior([&](int row, int column) { t.put(row, column, word); });
}

// A freshly framed field with no actor on it. draw_frame ends with a status update, whose
// bonus test would place a smiley at a threshold of 0; a threshold of 999 grants no bonus
// below 999 points and keeps the heart from spawning (its limit is 999 div 1000 = 0).
inline void quiet_frame(TestWorld& t) {
    t.state.bonus_threshold = 999;
    t.frame();
}

inline std::uint16_t player_word(std::uint8_t arrow) { return cell_word(PLAYER_ATTR, arrow); }

// Puts the player's arrow at (row, column) and points player_pos there.
inline void place_player(TestWorld& t, int row, int column, std::uint8_t arrow = PLAYER_UP) {
    t.state.player_pos = cell_at(row, column);
    t.put(row, column, player_word(arrow));
}

// Small pictures of part of the field, one character per cell:
//   .  empty (any blank, whatever its colour)   m  mould   #  block   o  sun
//   P  the player (painting also sets player_pos)   h  heart   c  club   s  smiley   *  shot
//   =  frame   ?  anything else (read only)
inline std::uint16_t picture_cell(char c) {
    switch (c) {
    case 'm':
        return MOULD_CELL;
    case '#':
        return BLOCK_CELL;
    case 'o':
        return SUN_CELL;
    case 'P':
        return player_word(PLAYER_UP);
    case 'h':
        return HEART_CELL;
    case 'c':
        return CLUB_CELL;
    case 's':
        return SMILEY_CELL;
    case '*':
        return SHOT_CELL;
    case '=':
        return cell_word(FRAME_ATTR, FRAME_VERTICAL);
    default:
        return EMPTY_CELL;
    }
}

inline char picture_char(std::uint8_t character) {
    switch (character) {
    case EMPTY:
        return '.';
    case MOULD:
        return 'm';
    case BLOCK:
        return '#';
    case SUN:
        return 'o';
    case HEART:
        return 'h';
    case CLUB:
        return 'c';
    case SMILEY:
        return 's';
    case SHOT:
        return '*';
    default:
        if (in_player_range(character)) {
            return 'P';
        }
        return in_wall_range(character) ? '=' : '?';
    }
}

using Picture = std::vector<std::string>;

inline void paint(TestWorld& t, int top, int left, const Picture& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const int row = top + static_cast<int>(r);
            const int column = left + static_cast<int>(c);
            t.put(row, column, picture_cell(rows[r][c]));
            if (rows[r][c] == 'P') {
                t.state.player_pos = cell_at(row, column);
            }
        }
    }
}

inline Picture picture(const TestWorld& t, int top, int left, int height, int width) {
    Picture rows;
    for (int r = 0; r < height; ++r) {
        std::string line;
        for (int c = 0; c < width; ++c) {
            line += picture_char(t.char_at(top + r, left + c));
        }
        rows.push_back(line);
    }
    return rows;
}

// The picture of the same place and size as `like`.
inline Picture picture_like(const TestWorld& t, int top, int left, const Picture& like) {
    return picture(t, top, left, static_cast<int>(like.size()),
                   like.empty() ? 0 : static_cast<int>(like[0].size()));
}

}  // namespace zemvo::testing
