// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard interrupt handler: keeps the held-key flags and turns key presses into key
// words in the queue.
#pragma once

#include <array>
#include <cstdint>

namespace zemvo {

struct World;

// Characters of the make codes 01h to 53h (entry m - 1 for make code m); FFh: no key word.
extern const std::array<std::uint8_t, 83> scan_to_char;

// Make codes of the keys the rules look at.
inline constexpr std::uint8_t make_esc = 0x01;
inline constexpr std::uint8_t make_backspace = 0x0E;
inline constexpr std::uint8_t make_q = 0x10;
inline constexpr std::uint8_t make_w = 0x11;
inline constexpr std::uint8_t make_enter = 0x1C;
inline constexpr std::uint8_t make_space = 0x39;
inline constexpr std::uint8_t make_f1 = 0x3B;
inline constexpr std::uint8_t make_f10 = 0x44;
inline constexpr std::uint8_t make_up = 0x48;
inline constexpr std::uint8_t make_left = 0x4B;
inline constexpr std::uint8_t make_right = 0x4D;
inline constexpr std::uint8_t make_down = 0x50;
inline constexpr std::uint8_t break_bit = 0x80;

// Runs once per scan byte, from the keyboard interrupt.
void key_interrupt_handler(World& world);
// Puts key_interrupt_handler on the machine's keyboard interrupt, for this world.
void install_key_interrupt_handler(World& world);

}  // namespace zemvo
