// SPDX-License-Identifier: GPL-2.0-or-later
// What the program says, as a user reads it: no byte from outside reaches the terminal as a
// control sequence, and output that could not be written is no success.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_binary.hpp"

namespace zemvo {
namespace {

using testing::run_binary;

// A title change, as a planted file name would carry it.
const std::string evil = "evil\x1b]0;pwned\x07";

TEST(Messages, ControlCharactersFromOutsideAreShownEscaped) {
    testing::ScratchFolder folder;
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"an option", {"--" + evil}, 2},
        {"an option's value", {"--unit-us", evil}, 2},
        {"an input file", {"--headless", "--until", "10", "--input", folder.path(evil)}, 2},
        {"a dump that cannot be made",
         {"--headless", "--until", "10", "--dump", folder.path(evil) + "/x.json"},
         1},
        // No record there: the built-in table, and a word about it.
        {"a record read for the list", {"--scores-list", "--scores", folder.path(evil)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::Outcome run = run_binary(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.rfind("zemvo: ", 0), 0U) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("evil\\x1b]0;pwned\\x07"), std::string::npos) << run.err;
    }
}

// As the GNU tools do: a full disk under standard output is a failure, told on standard
// error.
TEST(Messages, OutputThatCannotBeWrittenFails) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--version"}, {"--scores-list"}}) {
        SCOPED_TRACE(arguments[0]);
        const testing::Outcome run = run_binary(arguments, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    }
}

// A record that cannot be kept loses every score of the session: said once, at the start,
// while the player can still choose another place; the game itself plays on.
TEST(Messages, ARecordThatCannotBeKeptIsToldAtTheStart) {
    testing::ScratchFolder folder;
    const std::string record = folder.path("no-such-folder/scores");
    const testing::Outcome run =
        run_binary({"--headless", "--until", "100000", "--scores", record});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.rfind("zemvo: there is no folder \"", 0), 0U) << run.err;
    EXPECT_NE(run.err.find("scores will not be saved"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
}  // namespace zemvo
