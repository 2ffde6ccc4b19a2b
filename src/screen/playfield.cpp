// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen/playfield.hpp"

#include <cassert>

namespace zemvo {

bool Playfield::check(CellOffset offset) const {
    assert(in_page(offset) && "cell offset outside the page");
    if (in_page(offset)) {
        return true;
    }
    ++stray_accesses_;
    return false;
}

std::uint8_t Playfield::cell_char(CellOffset offset) const {
    return check(offset) ? bytes_[offset] : 0;
}

std::uint8_t Playfield::cell_attr(CellOffset offset) const {
    return check(offset) ? bytes_[offset + 1U] : 0;
}

void Playfield::set_cell(CellOffset offset, std::uint16_t word) {
    if (check(offset)) {
        bytes_[offset] = static_cast<std::uint8_t>(word & 0xFFU);
        bytes_[offset + 1U] = static_cast<std::uint8_t>(word >> 8);
    }
}

void Playfield::set_char(CellOffset offset, std::uint8_t character) {
    if (check(offset)) {
        bytes_[offset] = character;
    }
}

void Playfield::set_attr(CellOffset offset, std::uint8_t attribute) {
    if (check(offset)) {
        bytes_[offset + 1U] = attribute;
    }
}

}  // namespace zemvo
