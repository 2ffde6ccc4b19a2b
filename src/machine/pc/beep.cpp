// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/pc/beep.hpp"

#include "machine/pc/machine.hpp"

namespace zemvo {

// Drives the speaker through the machine's ports. The tone is set once, 5000 going out as 88h then
// 13h, and each beep then just opens and shuts the gate.
void set_beep_tone(Machine& machine) {
    machine.out(0x43, 0xB6);
    machine.out(0x42, beep_divisor & 0xFFU);
    machine.out(0x42, beep_divisor >> 8);
}

void beep(Machine& machine) {
    const std::uint8_t previous = machine.in(0x61);
    machine.out(0x61, static_cast<std::uint8_t>(previous | 0x03U));  // gate and speaker data on
    machine.delay(beep_units);
    machine.out(0x61, previous);
}

}  // namespace zemvo
