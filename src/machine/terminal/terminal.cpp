// SPDX-License-Identifier: GPL-2.0-or-later
// Placeholder until the terminal front end lands.
#include "app/front_ends.hpp"
#include "app/session.hpp"

namespace zemvo {

int run_terminal(const Options&, std::ostream& err) {
    err << "zemvo: this build has no terminal front end (try zemvo --headless)\n";
    return exit_failure;
}

}  // namespace zemvo
