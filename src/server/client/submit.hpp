// SPDX-License-Identifier: GPL-2.0-or-later
// `zemvo --submit URL FILE`: a recording sent to a score server, which replays it; the
// client waits for the verdict and tells what the replay entered.
#pragma once

#include <ostream>
#include <string>
// Before Boost's Asio, which in Debian's 1.74 uses std::exchange without including it.
#include <utility>

namespace zemvo {

// Returns 0 when the server verified the recording, 1 when it rejected it or could not be
// reached, 2 when the file or the URL is bad or the server refused the file.
int submit_recording(const std::string& url, const std::string& path, std::ostream& out,
                     std::ostream& err);

}  // namespace zemvo
