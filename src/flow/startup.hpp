// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace zemvo {

struct World;

// Once at power-on: the tone, the initial state, the banner, the keyboard handler, the
// record, the first frame.
void start_up(World& world);
// Title, game, turns, over and over; never returns.
[[noreturn]] void main_cycle(World& world);
// The program: text mode, start-up, then the main cycle. Ends only by a stop of the machine.
[[noreturn]] void run_game(World& world);

}  // namespace zemvo
