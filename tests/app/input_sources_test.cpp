// SPDX-License-Identifier: GPL-2.0-or-later
// An input file may come from anywhere a shell can point: a plain file, a FIFO, a pipe,
// standard input. Each is read once, and each gives the game the plain file gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "run_binary.hpp"

namespace zemvo {
namespace {

// Runs a shell command line; its exit status, or -1 when it did not end by itself.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InputSources, AFifoAPipeAndStandardInputGiveTheDumpOfTheFile) {
    testing::ScratchFolder folder;
    const std::string game = std::string(ZEMVO_TEST_DATA) + "/play/bonus_5000_10000.txt";
    const std::string fifo = folder.path("keys.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A run that waits on a second open of the FIFO, or reads nothing, is cut short here.
    const std::string zemvo =
        "timeout 60 '" + std::string(ZEMVO_BINARY) + "' --headless --until 3000000 --dump ";
    const std::string expected = folder.path("file.json");
    ASSERT_EQ(shell(zemvo + "'" + expected + "' --input '" + game + "'"), 0);
    ASSERT_NE(testing::file_text(expected).find("\"score\""), std::string::npos);

    const struct {
        const char* what;
        std::string command;
    } cases[] = {
        {"a FIFO", "cat '" + game + "' > '" + fifo + "' & " + zemvo + "'" +
                       folder.path("fifo.json") + "' --input '" + fifo + "'; wait"},
        {"a pipe", "bash -c \"" + zemvo + "'" + folder.path("pipe.json") + "' --input <(cat '" +
                       game + "')\""},
        {"standard input",
         "cat '" + game + "' | " + zemvo + "'" + folder.path("stdin.json") + "' --input -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(shell(c.command), 0) << c.command;
    }
    for (const char* name : {"fifo.json", "pipe.json", "stdin.json"}) {
        EXPECT_EQ(testing::file_text(folder.path(name)), testing::file_text(expected)) << name;
    }
}

// A bad line from a pipe is told as from a file: the name, the line, status 2.
TEST(InputSources, ABadLineFromStandardInputIsNamedAndRefused) {
    testing::ScratchFolder folder;
    const std::string err = folder.path("err.txt");
    const int status = shell("printf '65600 39\\n70000 zz\\n' | '" + std::string(ZEMVO_BINARY) +
                             "' --headless --until 100000 --input - 2> '" + err + "'");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(testing::file_text(err).rfind("zemvo: standard input:2: ", 0), 0U)
        << testing::file_text(err);
}

}  // namespace
}  // namespace zemvo
