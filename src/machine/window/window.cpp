// SPDX-License-Identifier: GPL-2.0-or-later
// Placeholder until the window front end lands.
#include <cstdlib>

#include "app/front_ends.hpp"
#include "app/session.hpp"

namespace zemvo {

bool window_available() { return false; }

int run_window(const Options&, std::ostream& err) {
    err << "zemvo: this build has no window front end (try zemvo --headless)\n";
    return exit_failure;
}

}  // namespace zemvo
