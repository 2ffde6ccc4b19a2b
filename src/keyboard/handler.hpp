// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard interrupt handler: keeps the held-key flags and turns key presses into key
// words in the queue.
#pragma once

#include <array>
#include <cstdint>

#include "machine/pc/scan_codes.hpp"

namespace zemvo {

struct World;

// Characters of the make codes 01h to 53h, the keys of the PC's 83-key keyboard (entry m - 1
// for make code m); FFh: no key word.
extern const std::array<std::uint8_t, scan::del> scan_to_char;

// Runs once per scan byte, from the keyboard interrupt.
void key_interrupt_handler(World& world);
// Puts key_interrupt_handler on the machine's keyboard interrupt, for this world.
void install_key_interrupt_handler(World& world);

}  // namespace zemvo
