// SPDX-License-Identifier: GPL-2.0-or-later
// The one sound: timer channel 2 as a square wave, gated onto the speaker for 250 units.
#pragma once

#include <cstdint>

namespace zemvo {

class Machine;

inline constexpr std::uint16_t beep_divisor = 5000;  // 1193182 / 5000 = 238.64 Hz
inline constexpr std::uint32_t beep_units = 250;

// Programs the tone once: channel 2, low then high byte, square wave.
void set_beep_tone(Machine& machine);
// Sounds the tone for 250 delay units and returns when it has ended. Touches nothing but
// the speaker bits of port 61h, which it leaves as it found them: not the page, not the
// key queue, so a rule may beep at any point of its work.
void beep(Machine& machine);

}  // namespace zemvo
