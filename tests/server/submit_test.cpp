// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo --submit against the real server on 127.0.0.1: the verdict told as the replay gave
// it, and each way it can go wrong with its own status.
#include <gtest/gtest.h>

#include "scratch_folder.hpp"
#include "server/postgres_cluster.hpp"
#include "server/recordings.hpp"
#include "server/server_process.hpp"

namespace zemvo::testing {
namespace {

// Stays at -1 unless the command exited normally; an exit status is 0 to 255, so a crash can't
// match any expected status.
struct Told {
    int status = -1;
    std::string out;
};

// Runs the binary through the shell and waits for it, so the output file is complete when it is
// read back.
Told submit(const std::vector<std::string>& arguments, const ScratchFolder& folder) {
    std::string command = std::string(ZEMVO_BINARY);
    for (const std::string& argument : arguments) {
        // Single quotes keep spaces and shell characters literal, so an argument must not itself
        // contain a single quote.
        command += " '" + argument + "'";
    }
    // The order matters: stderr joins stdout only after stdout points at the file. Each run
    // truncates the file, so no text carries over from the case before.
    command += " >" + folder.path("submit.out") + " 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(folder.path("submit.out"))};
}

TEST(ZemvoSubmit, TellsTheServersVerdict) {
    // Declared before the server so that it is destroyed after it: the database and the log lie in
    // this folder.
    ScratchFolder folder;
    ServerProcess server(
        {"--allow-root", "--db", "sqlite:" + folder.path("db.sqlite"), "--listen", "127.0.0.1:0"},
        folder.path("server.log"));
    const unsigned short port = server.wait_listening();
    ASSERT_NE(port, 0) << server.log();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::string tampered = copy_of(two_players_recording(), 7);
    // The 8 is the length of "# check ", so the inner search starts at the first field after the
    // marker and the result is the start of the second field.
    const std::size_t hash = tampered.find(' ', tampered.find("# check ") + 8) + 1;
    // The character always changes: '0' becomes '1' and anything else becomes '0'. The length
    // stays the same.
    tampered[hash] = tampered[hash] == '0' ? '1' : '0';

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string said;
    };
    // Order counts, as all cases share one server and database: "(sent before)" holds only because
    // the first case has already sent game.rec.
    const std::vector<Case> cases{
        {"a game of two players",
         {"--submit", url, folder.file("game.rec", two_players_recording())},
         0,
         "verified: game 1 player 1 score 321 name ADAM\n"
         "verified: game 1 player 2 score 339 name LISA\n"},
        {"the same again", {"--submit", url, folder.path("game.rec")}, 0, "(sent before)"},
        {"no game", {"--submit", url, games_folder + "title_only.txt"}, 0, "nothing entered"},
        {"a check that fails",
         {"--submit", url, folder.file("bad.rec", tampered)},
         1,
         "rejected: recording:"},
        {"no recording",
         {"--submit", url, folder.file("no.txt", "hello\n")},
         2,
         "the server refused it: zemvo-server: recording:1:"},
        {"a file that is not there", {"--submit", url, folder.path("missing")}, 2, "cannot read"},
        {"no http:// URL",
         {"--server", "ftp://127.0.0.1/", "--submit", folder.path("game.rec")},
         2,
         "not an http://"},
        {"nobody listening",
         {"--submit", "http://127.0.0.1:" + std::to_string(free_port()) + "/",
          folder.path("game.rec")},
         1,
         "cannot reach"},
        {"with another option",
         {"--mute", "--submit", url, folder.path("game.rec")},
         2,
         "--mute: not with --submit"},
        {"the server of the config file",
         {"--config", folder.file("zemvo.conf", "# mine\nunit-us = 25\nserver = " + url + "\n"),
          "--submit", folder.path("game.rec")},
         0,
         "verified: game 1 player 2 score 339 name LISA"},
        {"no server anywhere",
         {"--config", folder.file("none.conf", "mute = true\n"), "--submit",
          folder.path("game.rec")},
         2,
         "--submit: no server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Told told = submit(c.arguments, folder);
        EXPECT_EQ(told.status, c.status) << told.out;
        // A substring is enough, so the expected text can leave out ports and paths.
        EXPECT_NE(told.out.find(c.said), std::string::npos) << told.out;
    }
}

}  // namespace
}  // namespace zemvo::testing
