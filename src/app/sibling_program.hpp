// SPDX-License-Identifier: GPL-2.0-or-later
// The programs zemvo hands a run to. zemvo itself holds the game, the headless front end and
// the recordings' reading and checking, so that a headless run, --check, --help and
// --version load nothing but the C++ runtime (and the PNG library for --screenshot).
// The play program (a second zemvo, in libexec) adds the window (SDL), the terminal (with
// SDL's sound) and the score server's client (Boost.Beast over OpenSSL); zemvo-video adds
// FFmpeg's libraries to that.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zemvo {

enum class SiblingProgram { play, video };

// Runs the program with `arguments` (zemvo's own, unchanged) in place of this process: the
// one beside this program's file (a build), else the one installed with it (libexec). Returns
// only when neither can be started, with the exit status, having told why on `err`.
int run_sibling_program(SiblingProgram program, const std::vector<std::string>& arguments,
                        std::ostream& err);

}  // namespace zemvo
