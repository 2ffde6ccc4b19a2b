// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo: the entry point.
#include <iostream>
#include <string>
#include <vector>

#include "app/live.hpp"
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
        if (options.front_end == FrontEndChoice::headless) {
            return run_headless(options, std::cout, std::cerr);
        }
        return play_live(options, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "zemvo: " << error.what() << '\n';
        return exit_failure;
    }
}
