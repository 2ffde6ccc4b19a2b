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
    // Each place divides by its power of ten, most significant first. The places are spelt
    // out so that every divisor is a constant: the status line writes three numbers a tick,
    // and a division by a constant costs a multiplication, not a divide.
    unsigned rest = value;
    const auto place = [&digits, &rest](std::size_t index, unsigned divisor) {
        digits[index] = static_cast<std::uint8_t>('0' + rest / divisor);
        rest %= divisor;
    };
    place(0, WorldState::powers_of_ten[4]);
    place(1, WorldState::powers_of_ten[3]);
    place(2, WorldState::powers_of_ten[2]);
    place(3, WorldState::powers_of_ten[1]);
    place(4, WorldState::powers_of_ten[0]);
    write_text(world, digits.data());
}

}  // namespace zemvo
