// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo-server's options as an operator reads of them: the manual lists each as the table
// declares it, under its group, and --help stays within 79 columns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "manual_page.hpp"
#include "options/help_text.hpp"
#include "run_binary.hpp"
#include "server/server_options.hpp"

namespace zemvo::testing {
namespace {

TEST(ServerOptions, TheManualListsTheOptionsAsTheTableDoes) {
    const std::string page =
        file_text(std::string(ZEMVO_TEST_DATA) + "/../../data/zemvo-server.8.in");
    ASSERT_FALSE(page.empty());
    std::vector<std::pair<std::string, std::string>> expected;
    for (const options::HelpEntry& entry :
         options::grouped(options::help_entries(server::server_option_table()), {})) {
        expected.emplace_back(entry.group, entry.syntax);
    }
    EXPECT_EQ(manual_items(page, "OPTIONS"), expected);
}

TEST(ServerOptions, HelpTellsEveryOptionWithin79Columns) {
    const Outcome help = run_program(ZEMVO_SERVER_BINARY, {"--help"});
    EXPECT_EQ(help.status, 0);
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79U) << line;
    }
    for (const auto& option : server::server_option_table()) {
        EXPECT_NE(help.out.find("\n  --" + option.name), std::string::npos) << option.name;
    }
}

}  // namespace
}  // namespace zemvo::testing
