// SPDX-License-Identifier: GPL-2.0-or-later
// One row of the page read at once: which of its 40 columns hold a given character, as the
// bits of a word (bit c for column c). The rules that look at every cell each tick (the suns'
// drift, the mould's growth) ask this of a row before they touch any of its cells.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "screen/playfield.hpp"

// ZEMVO_PLAIN_ROWS takes the plain reading where the wide one would do, so that a build can
// try the form that processors without 16-byte compares (and the browser) run.
#if defined(__SSE2__) && !defined(ZEMVO_PLAIN_ROWS)
#define ZEMVO_WIDE_ROWS 1
#include <emmintrin.h>
#endif

namespace zemvo {

// The columns of a row, as bits.
using ColumnSet = std::uint64_t;

inline constexpr ColumnSet column_bit(int column) { return ColumnSet{1} << column; }
// Columns 0 .. column - 1.
inline constexpr ColumnSet columns_before(int column) { return column_bit(column) - 1U; }
inline constexpr ColumnSet all_columns = columns_before(page_columns);

// The plain reading, a cell at a time: for processors without 16-byte compares.
class PortableRowChars {
public:
    explicit PortableRowChars(const std::uint8_t* row) {
        for (int column = 0; column < page_columns; ++column) {
            chars_[column] = row[2 * column];
        }
    }
    ColumnSet columns_of(std::uint8_t character) const {
        ColumnSet found = 0;
        for (int column = 0; column < page_columns; ++column) {
            found |= static_cast<ColumnSet>(chars_[column] == character) << column;
        }
        return found;
    }

private:
    std::array<std::uint8_t, page_columns> chars_{};
};

// How often one character stands in many rows, column 0 left out or not.
class PortableCharTally {
public:
    PortableCharTally(std::uint8_t character, bool skip_column_0)
        : character_(character),
          columns_(skip_column_0 ? all_columns & ~column_bit(0) : all_columns) {}
    void add(const PortableRowChars& row) {
        total_ += static_cast<unsigned>(std::popcount(row.columns_of(character_) & columns_));
    }
    unsigned total() const { return total_; }

private:
    std::uint8_t character_;
    ColumnSet columns_;
    unsigned total_ = 0;
};

#if defined(ZEMVO_WIDE_ROWS)
// The row's 40 characters gathered into 16-byte lanes once (the attributes dropped), so each
// question is three compares.
class WideRowChars {
public:
    explicit WideRowChars(const std::uint8_t* row) {
        const __m128i characters = _mm_set1_epi16(0x00FF);
        const auto cells = [row, characters](int first) {
            const __m128i words =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * first));
            return _mm_and_si128(words, characters);
        };
        first_ = _mm_packus_epi16(cells(0), cells(8));
        second_ = _mm_packus_epi16(cells(16), cells(24));
        third_ = _mm_packus_epi16(cells(32), _mm_setzero_si128());
    }
    ColumnSet columns_of(std::uint8_t character) const {
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(character));
        const auto found = [wanted](__m128i lane) {
            const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(lane, wanted));
            return static_cast<ColumnSet>(static_cast<unsigned>(bits));
        };
        // The lanes past column 39 hold zero bytes: the mask drops them.
        return (found(first_) | found(second_) << 16U | found(third_) << 32U) & all_columns;
    }

private:
    friend class WideCharTally;
    __m128i first_;   // columns 0..15
    __m128i second_;  // columns 16..31
    __m128i third_;   // columns 32..39, then zeros
};

// The tally keeps a count per byte lane and adds the lanes up once at the end. A lane gains
// at most three a row, so the page's 25 rows stay far below a byte's 255.
class WideCharTally {
public:
    WideCharTally(std::uint8_t character, bool skip_column_0)
        : wanted_(_mm_set1_epi8(static_cast<char>(character))),
          first_lane_(skip_column_0 ? _mm_set_epi32(-1, -1, -1, -256) : _mm_set1_epi32(-1)) {}
    void add(const WideRowChars& row) {
        // A match is all ones, -1 in a byte: subtracting it adds one.
        const __m128i first = _mm_and_si128(_mm_cmpeq_epi8(row.first_, wanted_), first_lane_);
        counts_ = _mm_sub_epi8(counts_, first);
        counts_ = _mm_sub_epi8(counts_, _mm_cmpeq_epi8(row.second_, wanted_));
        // The lanes past column 39 are dropped: a zero byte there is no cell.
        counts_ = _mm_sub_epi8(counts_, _mm_move_epi64(_mm_cmpeq_epi8(row.third_, wanted_)));
    }
    unsigned total() const {
        const __m128i sums = _mm_sad_epu8(counts_, _mm_setzero_si128());
        return static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                                     _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }

private:
    __m128i wanted_;
    __m128i first_lane_;
    __m128i counts_ = _mm_setzero_si128();
};
using RowChars = WideRowChars;
using CharTally = WideCharTally;
#else
using RowChars = PortableRowChars;
using CharTally = PortableCharTally;
#endif

// Calls visit(column) for each column of the set, lowest first.
template <typename Visit>
inline void for_each_column(ColumnSet columns, Visit&& visit) {
    while (columns != 0) {
        visit(std::countr_zero(columns));
        columns &= columns - 1U;
    }
}

// The same, highest first.
template <typename Visit>
inline void for_each_column_downward(ColumnSet columns, Visit&& visit) {
    while (columns != 0) {
        const int column = 63 - std::countl_zero(columns);
        visit(column);
        columns ^= column_bit(column);
    }
}

// Writes into a row that RowChars has read: the column comes from one of its sets, so it
// lies on the page.
inline void put_cell(std::uint8_t* row, int column, std::uint16_t word) {
    row[2 * column] = static_cast<std::uint8_t>(word & 0xFFU);
    row[2 * column + 1] = static_cast<std::uint8_t>(word >> 8);
}
inline void put_char(std::uint8_t* row, int column, std::uint8_t character) {
    row[2 * column] = character;
}

}  // namespace zemvo
