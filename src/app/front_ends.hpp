// SPDX-License-Identifier: GPL-2.0-or-later
// The interactive front ends, each in its own folder under machine/.
#pragma once

#include <ostream>

#include "app/options.hpp"

namespace zemvo {

// Is a display there to open a window on?
bool window_available();
// Plays in a window until it is closed. Returns the exit status.
int run_window(const Options& options, std::ostream& err);
// Plays in the terminal until quit. Returns the exit status.
int run_terminal(const Options& options, std::ostream& err);

}  // namespace zemvo
