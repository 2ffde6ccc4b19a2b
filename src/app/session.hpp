// SPDX-License-Identifier: GPL-2.0-or-later
// Wiring a run: the machine, its record, its input and its front end, then the game.
#pragma once

#include <ostream>

#include "app/options.hpp"
#include "machine/machine.hpp"

namespace zemvo {

inline constexpr int exit_done = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// A headless run to the --until clock; the dump goes to `out` for "-". Returns the exit
// status; messages go to `err`.
int run_headless(const Options& options, std::ostream& out, std::ostream& err);

// An interactive run on `front_end` until it asks to stop: the record at --scores or the
// usual place, the keys recorded with --record, the record of a --replay file. Returns the
// exit status.
int run_session(const Options& options, FrontEnd& front_end, std::ostream& err);

}  // namespace zemvo
