// SPDX-License-Identifier: GPL-2.0-or-later
// The text page: 40 x 25 cells of character and attribute, at once the picture and the world.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zemvo {

// Byte offset of a cell in the page: row * 80 + column * 2. Unsigned 16 bits, because the
// rules add deltas to positions and rely on the wrap-around of the original arithmetic.
using CellOffset = std::uint16_t;

inline constexpr int page_columns = 40;
inline constexpr int page_rows = 25;
inline constexpr std::size_t page_bytes = page_columns * page_rows * 2;  // 2000
inline constexpr int row_bytes = page_columns * 2;                       // 80

inline constexpr CellOffset cell_at(int row, int column) {
    return static_cast<CellOffset>(row * row_bytes + column * 2);
}
inline constexpr int row_of(CellOffset offset) { return offset / row_bytes; }
inline constexpr int column_of(CellOffset offset) { return (offset % row_bytes) / 2; }

// A position moved by a delta; wraps at 16 bits, as the positions do.
inline constexpr CellOffset step(CellOffset offset, int delta) {
    return static_cast<CellOffset>(offset + delta);
}

// Cell word: attribute in the high byte, character in the low byte.
inline constexpr std::uint16_t cell_word(std::uint8_t attribute, std::uint8_t character) {
    return static_cast<std::uint16_t>(attribute << 8 | character);
}

class Playfield {
public:
    Playfield() = default;
    Playfield(const Playfield&) = delete;
    Playfield& operator=(const Playfield&) = delete;

    // A cell offset is valid when it is even and at most 1998. Anything else is a fault in a
    // rule: debug and sanitizer builds stop on it; other builds never touch memory outside
    // the page (reads give 0, writes are dropped) and count the stray access.
    static constexpr bool in_page(CellOffset offset) {
        return offset < page_bytes && (offset & 1U) == 0;
    }

    std::uint8_t cell_char(CellOffset offset) const { return check(offset) ? bytes_[offset] : 0; }
    std::uint8_t cell_attr(CellOffset offset) const {
        return check(offset) ? bytes_[offset + 1U] : 0;
    }
    void set_cell(CellOffset offset, std::uint16_t word) {
        if (check(offset)) {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&bytes_[offset], &word, sizeof word);  // one store: the page's order
            } else {
                bytes_[offset] = static_cast<std::uint8_t>(word & 0xFFU);
                bytes_[offset + 1U] = static_cast<std::uint8_t>(word >> 8);
            }
        }
    }
    void set_char(CellOffset offset, std::uint8_t character) {
        if (check(offset)) {
            bytes_[offset] = character;
        }
    }
    void set_attr(CellOffset offset, std::uint8_t attribute) {
        if (check(offset)) {
            bytes_[offset + 1U] = attribute;
        }
    }

    // The 80 bytes of row 0..24, for the rules that read a whole row at once (screen/row_chars.hpp)
    // and then write only the columns it showed them.
    std::uint8_t* row_cells(int row) {
        assert(row >= 0 && row < page_rows && "row outside the page");
        return bytes_.data() + row * row_bytes;
    }
    const std::uint8_t* row_cells(int row) const {
        assert(row >= 0 && row < page_rows && "row outside the page");
        return bytes_.data() + row * row_bytes;
    }

    // Convenience for tests and tools: the whole cell word.
    std::uint16_t cell(CellOffset offset) const {
        return cell_word(cell_attr(offset), cell_char(offset));
    }

    const std::array<std::uint8_t, page_bytes>& bytes() const { return bytes_; }
    // Accesses refused for lying outside the page (always 0 in a correct game).
    std::uint64_t stray_accesses() const { return stray_accesses_; }

private:
    bool check(CellOffset offset) const {
        assert(in_page(offset) && "cell offset outside the page");
        if (in_page(offset)) [[likely]] {
            return true;
        }
        ++stray_accesses_;
        return false;
    }

    std::array<std::uint8_t, page_bytes> bytes_{};
    mutable std::uint64_t stray_accesses_ = 0;
};

}  // namespace zemvo
