// SPDX-License-Identifier: GPL-2.0-or-later
// Texts and numbers written straight into the page at the cursor, characters only.
#pragma once

#include <cstdint>

namespace zemvo {

struct World;

void set_cursor(World& world, std::uint8_t row, std::uint8_t column);
// Writes a 0-terminated text at the cursor without moving it. The first byte is written
// before any byte is tested, so a text that starts with 0 still writes one cell. Returns the
// position just past the terminator.
const std::uint8_t* write_text(World& world, const std::uint8_t* text);
// Five digits with leading zeros, then two blanks.
void write_number(World& world, std::uint16_t value);

}  // namespace zemvo
