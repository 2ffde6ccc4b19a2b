// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo: the entry point.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/front_ends.hpp"
#include "app/options.hpp"
#include "app/scores_list.hpp"
#include "app/session.hpp"

int main(int argc, char** argv) {
    using namespace zemvo;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    try {
        options = parse_options(arguments);
    } catch (const UsageError& error) {
        std::cerr << "zemvo: " << error.what() << " (try zemvo --help)\n";
        return exit_usage;
    }
    if (options.help) {
        std::cout << usage_text();
        return exit_done;
    }
    if (options.version) {
        std::cout << version_text();
        return exit_done;
    }
    if (options.scores_list) {
        return print_scores_list(options, std::cout, std::cerr);
    }
    try {
        switch (options.front_end) {
        case FrontEndChoice::headless:
            return run_headless(options, std::cout, std::cerr);
        case FrontEndChoice::window:
            return run_window(options, std::cerr);
        case FrontEndChoice::terminal:
            return run_terminal(options, std::cerr);
        case FrontEndChoice::automatic:
            if (window_available()) {
                return run_window(options, std::cerr);
            }
            if (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0) {
                return run_terminal(options, std::cerr);
            }
            std::cerr << "zemvo: no display and no terminal to play on (try zemvo --headless)\n";
            return exit_failure;
        }
    } catch (const std::exception& error) {
        std::cerr << "zemvo: " << error.what() << '\n';
        return exit_failure;
    }
    return exit_failure;
}
