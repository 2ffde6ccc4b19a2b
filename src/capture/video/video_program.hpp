// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo-video: the program with FFmpeg's libraries in, which zemvo hands a --video run to.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zemvo {

// Runs zemvo-video with `arguments` (zemvo's own, unchanged) in place of this process: the
// one beside this program's file (a build), else the one installed with it (libexec). Returns only
// when neither can be started, with the exit status, having told why on `err`.
int run_video_program(const std::vector<std::string>& arguments, std::ostream& err);

}  // namespace zemvo
