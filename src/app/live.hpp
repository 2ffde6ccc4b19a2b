// SPDX-License-Identifier: GPL-2.0-or-later
// Interactive play on the native front ends: the window, or the terminal.
#pragma once

#include <ostream>

#include "app/options.hpp"

namespace zemvo {

// Plays on the front end the options choose (a window when a display can be opened, else
// the terminal) until the player quits. Returns the exit status; messages go to `err`.
int play_live(const Options& options, std::ostream& err);

}  // namespace zemvo
