// SPDX-License-Identifier: GPL-2.0-or-later
#include "keyboard/handler.hpp"

#include "keyboard/key_queue.hpp"
#include "machine/pc/machine.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

constexpr std::array<std::uint8_t, 83> make_table() {
    std::array<std::uint8_t, 83> table{};
    const char* const keys =
        "\x1b"            // 01 Esc
        "1234567890-+"    // 02-0D
        "\x08"            // 0E Backspace
        "t"               // 0F Tab
        "QWERTYUIOP[]"    // 10-1B
        "\xff\xff"        // 1C Enter, 1D Ctrl
        "ASDFGHJKL;'"     // 1E-28
        "`"               // 29
        "\xff"            // 2A left Shift
        "\\ZXCVBNM,./"    // 2B-35
        "\xff"            // 36 right Shift
        "*"               // 37
        "a"               // 38 Alt
        " "               // 39 Space
        "c"               // 3A Caps Lock
        "1234567890"      // 3B-44 F1-F10
        "n"               // 45 Num Lock
        "s"               // 46 Scroll Lock
        "789-456+1230.";  // 47-53 keypad
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint8_t>(keys[i]);
    }
    return table;
}

// The five keys whose held state play reads, in the order of held_keys.
constexpr std::array<std::uint8_t, 5> held_key_codes{make_space, make_up, make_left, make_right,
                                                     make_down};

}  // namespace

const std::array<std::uint8_t, 83> scan_to_char = make_table();

void key_interrupt_handler(World& world) {
    Machine& machine = world.machine;
    const std::uint8_t scan = machine.in(0x60);

    // Acknowledge the byte to the keyboard: pulse bit 7 of the system control port, leaving
    // the speaker bits exactly as they were.
    const std::uint8_t control = machine.in(0x61);
    machine.out(0x61, static_cast<std::uint8_t>(control | 0x80U));
    machine.out(0x61, control);

    if (scan != 0xFF) {  // FFh is a keyboard overrun: nothing to learn from it
        const bool released = (scan & break_bit) != 0;
        const auto key = static_cast<std::uint8_t>(scan & 0x7FU);
        for (std::size_t i = 0; i < held_key_codes.size(); ++i) {
            if (held_key_codes[i] == key) {
                world.state.held_keys[i] = released ? 0 : 1;
            }
        }
        if (!released && scan != 0x00 && scan <= 0x53) {
            const std::uint8_t character = scan_to_char[scan - 1U];
            if (character != 0xFF) {
                KeyQueue& queue = machine.key_queue();
                const std::uint16_t next = next_queue_slot(queue.tail);
                if (next != queue.head) {  // a full queue drops the new key
                    // The word goes in before the tail moves, so a reader never sees a
                    // slot that is not filled yet.
                    queue.at(queue.tail) = static_cast<std::uint16_t>(scan << 8 | character);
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
