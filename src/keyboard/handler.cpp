// SPDX-License-Identifier: GPL-2.0-or-later
#include "keyboard/handler.hpp"

#include "keyboard/key_queue.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/scan_codes.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

// The character each key puts in its key word, as the game's own table has them: Tab, Alt
// and the lock keys give lower-case letters, the function keys digits, Equals a plus. The
// keys missing here (Enter, Ctrl, the two Shifts) give no key word.
struct KeyCharacter {
    std::uint8_t make;
    char character;
};
// clang-format off
constexpr KeyCharacter key_characters[] = {
    {scan::esc, '\x1b'},
    {scan::digit_1, '1'}, {scan::digit_2, '2'}, {scan::digit_3, '3'}, {scan::digit_4, '4'},
    {scan::digit_5, '5'}, {scan::digit_6, '6'}, {scan::digit_7, '7'}, {scan::digit_8, '8'},
    {scan::digit_9, '9'}, {scan::digit_0, '0'}, {scan::minus, '-'},   {scan::equals, '+'},
    {scan::backspace, '\x08'}, {scan::tab, 't'},
    {scan::q, 'Q'}, {scan::w, 'W'}, {scan::e, 'E'}, {scan::r, 'R'}, {scan::t, 'T'},
    {scan::y, 'Y'}, {scan::u, 'U'}, {scan::i, 'I'}, {scan::o, 'O'}, {scan::p, 'P'},
    {scan::left_bracket, '['}, {scan::right_bracket, ']'},
    {scan::a, 'A'}, {scan::s, 'S'}, {scan::d, 'D'}, {scan::f, 'F'}, {scan::g, 'G'},
    {scan::h, 'H'}, {scan::j, 'J'}, {scan::k, 'K'}, {scan::l, 'L'},
    {scan::semicolon, ';'}, {scan::apostrophe, '\''}, {scan::grave, '`'},
    {scan::backslash, '\\'},
    {scan::z, 'Z'}, {scan::x, 'X'}, {scan::c, 'C'}, {scan::v, 'V'}, {scan::b, 'B'},
    {scan::n, 'N'}, {scan::m, 'M'},
    {scan::comma, ','}, {scan::period, '.'}, {scan::slash, '/'},
    {scan::keypad_star, '*'}, {scan::alt, 'a'}, {scan::space, ' '}, {scan::caps_lock, 'c'},
    {scan::f1, '1'}, {scan::f2, '2'}, {scan::f3, '3'}, {scan::f4, '4'}, {scan::f5, '5'},
    {scan::f6, '6'}, {scan::f7, '7'}, {scan::f8, '8'}, {scan::f9, '9'}, {scan::f10, '0'},
    {scan::num_lock, 'n'}, {scan::scroll_lock, 's'},
    {scan::home, '7'}, {scan::up, '8'},       {scan::page_up, '9'},   {scan::keypad_minus, '-'},
    {scan::left, '4'}, {scan::keypad_5, '5'}, {scan::right, '6'},     {scan::keypad_plus, '+'},
    {scan::end, '1'},  {scan::down, '2'},     {scan::page_down, '3'},
    {scan::insert, '0'}, {scan::del, '.'},
};
// clang-format on

constexpr std::array<std::uint8_t, scan::del> make_table() {
    std::array<std::uint8_t, scan::del> table{};
    table.fill(0xFF);
    for (const KeyCharacter& key : key_characters) {
        table[key.make - 1U] = static_cast<std::uint8_t>(key.character);
    }
    return table;
}

// The five keys whose held state play reads, in the order of held_keys.
constexpr std::array<std::uint8_t, 5> held_key_codes{scan::space, scan::up, scan::left, scan::right,
                                                     scan::down};

}  // namespace

constinit const std::array<std::uint8_t, scan::del> scan_to_char = make_table();

void key_interrupt_handler(World& world) {
    Machine& machine = world.machine;
    const std::uint8_t byte = machine.in(0x60);

    // Acknowledge the byte to the keyboard: pulse bit 7 of the system control port, leaving
    // the speaker bits exactly as they were.
    const std::uint8_t control = machine.in(0x61);
    machine.out(0x61, static_cast<std::uint8_t>(control | 0x80U));
    machine.out(0x61, control);

    if (byte != 0xFF) {  // FFh is a keyboard overrun: nothing to learn from it
        const bool released = (byte & scan::break_bit) != 0;
        const auto key = static_cast<std::uint8_t>(byte & ~scan::break_bit);
        for (std::size_t i = 0; i < held_key_codes.size(); ++i) {
            if (held_key_codes[i] == key) {
                world.state.held_keys[i] = released ? 0 : 1;
            }
        }
        if (!released && byte != 0x00 && byte <= scan::del) {
            const std::uint8_t character = scan_to_char[byte - 1U];
            if (character != 0xFF) {
                KeyQueue& queue = machine.key_queue();
                const std::uint16_t next = next_queue_slot(queue.tail);
                if (next != queue.head) {  // a full queue drops the new key
                    // The word goes in before the tail moves, so a reader never sees a
                    // slot that is not filled yet.
                    queue.at(queue.tail) = static_cast<std::uint16_t>(byte << 8 | character);
                    queue.tail = next;
                }
            }
        }
    }

    machine.out(0x20, 0x20);  // end of interrupt
}

void install_key_interrupt_handler(World& world) {
    world.machine.install_key_handler([&world] { key_interrupt_handler(world); });
}

}  // namespace zemvo
