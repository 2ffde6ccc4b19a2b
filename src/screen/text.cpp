// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen/text.hpp"

#include "machine/pc/machine.hpp"
#include "screen/playfield.hpp"
#include "screen/world.hpp"

namespace zemvo {

void set_cursor(World& world, std::uint8_t row, std::uint8_t column) {
    world.machine.set_cursor_position(row, column);
}

const std::uint8_t* write_text(World& world, const std::uint8_t* text) {
    const Cursor cursor = world.machine.cursor_position();
    auto target = cell_at(cursor.row, cursor.column);
    world.page.set_char(target, *text);
    ++text;
    while (*text != 0) {
        target = step(target, 2);
        world.page.set_char(target, *text);
        ++text;
    }
    return text + 1;
}

void write_number(World& world, std::uint16_t value) {
    auto& digits = world.state.number_text;
    for (std::size_t place = 0; place < 5; ++place) {
        digits[place] = '0';
    }
    unsigned rest = value;
    for (std::size_t place = 0; place < 5; ++place) {
        const unsigned divisor = WorldState::powers_of_ten[4 - place];
        digits[place] = static_cast<std::uint8_t>(digits[place] + rest / divisor);
        rest %= divisor;
    }
    write_text(world, digits.data());
}

}  // namespace zemvo
