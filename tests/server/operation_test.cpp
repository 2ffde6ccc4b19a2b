// SPDX-License-Identifier: GPL-2.0-or-later
// Running the server: the per-address limit, moderation, the root refusal, the config file,
// and its faults on SQLite (killed in the middle of a burst, a full database).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "run_binary.hpp"
#include "scratch_folder.hpp"
#include "server/recordings.hpp"
#include "server/server_process.hpp"

namespace zemvo::testing {
namespace {

using json = nlohmann::json;

// A game of its own for each number, with the results of the game of two players (ADAM
// 321, LISA 339).
std::string game_number(int number) {
    // Being a function-local static, the base recording is built once, on the first call, and C++
    // guarantees that even when calls come from several threads. The burst test relies on this, as
    // its four senders call here at the same time.
    static const std::string game = two_players_recording();
    return variant_of(game, number);
}

// A whole run of the program, to its exit: its status and what it said.
struct ProgramRun {
    // Stays -1 until run_server puts the exit status here, so a run that was never filled in
    // cannot pass for a success.
    int status = -1;
    std::string err;
};

// Starts the program, waits for it to end by itself, then collects status and output. The result
// of the wait is not checked: a program still running when it is over is ended by the SIGKILL, and
// its caller sees a status other than the one it expects. The output is read only after the stop,
// so it is complete.
ProgramRun run_server(const std::vector<std::string>& arguments, const ScratchFolder& folder) {
    const std::string log = folder.path("run.log");
    // Runs in the same folder share this log. Callers compare the text as a whole or count its
    // lines, so nothing said by an earlier run may be left in it.
    std::remove(log.c_str());
    ServerProcess process(arguments, log);
    eventually([&process] { return process.exited(); }, 30);
    ProgramRun run;
    run.status = process.stop(SIGKILL);
    run.err = read_text(log);
    return run;
}

// Gives the first column of the first row as text. A database that cannot be opened, SQL that
// fails, a result with no row and a NULL all give an empty string. Callers that poll for "0"
// therefore just try again when one read fails, and an EXPECT_EQ on the result fails instead of
// crashing. The connection is read-only, so asking never creates the file, and each call opens its
// own, so it sees what a running server has committed by then.
std::string query(const std::string& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    std::string out;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // The text belongs to the statement and goes away with sqlite3_finalize, so it is
            // copied into the string first.
            const auto* text = sqlite3_column_text(statement, 0);
            out = text == nullptr ? "" : reinterpret_cast<const char*>(text);
        }
        // Finalizing comes before closing, since sqlite3_close refuses a connection that still has
        // statements. When the preparation failed the pointer is null, which sqlite3_finalize
        // accepts.
        sqlite3_finalize(statement);
    }
    // Also reached when the open failed: SQLite normally hands out a handle even then, and it has
    // to be closed.
    sqlite3_close(handle);
    return out;
}

// The arguments the tests on SQLite have in common. Port 0 lets the system pick a free port, which
// the test then learns from wait_listening, so servers never compete for a fixed one. --allow-root
// is there because the program otherwise refuses to start when the tests run as root.
std::vector<std::string> sqlite_server(const std::string& db, std::vector<std::string> more) {
    std::vector<std::string> arguments{"--allow-root", "--db", "sqlite:" + db, "--listen",
                                       "127.0.0.1:0"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST(ServerOperation, SubmissionsPerAddressAreLimitedWithRetryAfter) {
    ScratchFolder folder;
    ServerProcess server(sqlite_server(folder.path("db.sqlite"), {"--submissions-per-minute", "2"}),
                         folder.path("server.log"));
    const unsigned short port = server.wait_listening();
    ASSERT_NE(port, 0) << server.log();
    EXPECT_EQ(http_exchange(port, post_request(game_number(1)), "127.0.0.2").status, 202);
    EXPECT_EQ(http_exchange(port, post_request(game_number(2)), "127.0.0.2").status, 202);
    const HttpAnswer third = http_exchange(port, post_request(game_number(3)), "127.0.0.2");
    EXPECT_EQ(third.status, 429) << third.body;
    ASSERT_EQ(third.headers.count("retry-after"), 1U);
    // The wait is in seconds and the limit is per minute, so it must lie between 1 and 60. A 0
    // would invite the client to come back at once and be refused again.
    const int wait = std::stoi(third.headers.at("retry-after"));
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 60);
    // Another address has its own minute.
    EXPECT_EQ(http_exchange(port, post_request(game_number(3)), "127.0.0.3").status, 202);
    EXPECT_EQ(query(folder.path("db.sqlite"), "SELECT count(*) FROM recordings"), "3");
}

// Behind a trusted proxy the client is the one the proxy names; from anyone else the header
// is no one's word and the limit counts the connection's own address.
TEST(ServerOperation, OnlyATrustedProxyNamesTheClient) {
    ScratchFolder folder;
    // With one submission a minute, the second from the same client is already refused, so each
    // status below tells which address was counted.
    ServerProcess server(sqlite_server(folder.path("db.sqlite"), {"--submissions-per-minute", "1",
                                                                  "--trusted-proxy", "127.0.0.1"}),
                         folder.path("server.log"));
    const unsigned short port = server.wait_listening();
    ASSERT_NE(port, 0) << server.log();
    // Puts the header directly after the request line: the first CRLF ends that line, and the 2
    // steps over it.
    const auto via = [](const std::string& client, const std::string& body) {
        std::string request = post_request(body);
        request.insert(request.find("\r\n") + 2, "X-Real-IP: " + client + "\r\n");
        return request;
    };
    EXPECT_EQ(http_exchange(port, via("10.0.0.1", game_number(1)), "127.0.0.1").status, 202);
    EXPECT_EQ(http_exchange(port, via("10.0.0.2", game_number(2)), "127.0.0.1").status, 202);
    EXPECT_EQ(http_exchange(port, via("10.0.0.1", game_number(3)), "127.0.0.1").status, 429);
    EXPECT_EQ(http_exchange(port, via("10.0.0.7", game_number(4)), "127.0.0.5").status, 202);
    EXPECT_EQ(http_exchange(port, via("10.0.0.8", game_number(5)), "127.0.0.5").status, 429);
}

TEST(ServerOperation, RemoveTakesASubmissionOffTheTableAndLogsIt) {
    ScratchFolder folder;
    const std::string db = folder.path("db.sqlite");
    ServerProcess server(sqlite_server(db, {}), folder.path("server.log"));
    const unsigned short port = server.wait_listening();
    ASSERT_NE(port, 0) << server.log();
    const HttpAnswer sent = http_exchange(port, post_request(two_players_recording()));
    ASSERT_EQ(sent.status, 202);
    const std::string id = json::parse(sent.body)["id"];
    // The 202 comes before the game is replayed, so the scores appear some time later. The
    // recording has two players, hence two scores.
    ASSERT_TRUE(eventually([&] {
        return json::parse(http_exchange(port, get_request("/api/scores")).body)["scores"].size() ==
               2;
    }));

    // The removal is a second process working on the same database file while the server keeps
    // running. The requests that follow go to the first server, which has to show the change
    // without being restarted.
    const ProgramRun removed = run_server(
        {"--allow-root", "--db", "sqlite:" + db, "--remove", id, "--why", "keys from a bot"},
        folder);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_NE(removed.err.find("removed " + id), std::string::npos) << removed.err;
    EXPECT_TRUE(
        json::parse(http_exchange(port, get_request("/api/scores")).body)["scores"].empty());
    // The submission itself can still be looked up by its id, now marked as removed; only its
    // scores have left the table.
    EXPECT_EQ(
        json::parse(http_exchange(port, get_request("/api/recordings/" + id)).body)["removed"],
        true);
    EXPECT_EQ(query(db, "SELECT why FROM moderation"), "keys from a bot");

    // An id that no submission has ends with status 2 and a message, not with a silent success.
    const ProgramRun unknown = run_server(
        {"--allow-root", "--db", "sqlite:" + db, "--remove", "000000000000000000000000"}, folder);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no submission"), std::string::npos) << unknown.err;
}

// Runs the program once for each bad command line or config and looks for a part of its one-line
// complaint, then starts a server with a good config to see which settings take effect. Between
// the start of the pipe's writer thread and its join only EXPECT checks are used: an ASSERT would
// return early and destroy a thread not yet joined, which ends the whole test program.
TEST(ServerOperation, CommandLineAndConfigFile) {
    ScratchFolder folder;
    const std::string db = "sqlite:" + folder.path("db.sqlite");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string config;  // written to server.conf and named with --config when not empty
        int status;
        std::string said;
        std::string config_path = "";  // named with --config as it is
    };
    std::filesystem::create_directory(folder.path("conf.d"));
    // A pipe that never ends its line: the writer goes on until the reader is gone.
    const std::string fifo = folder.path("endless.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until someone opens it for reading, so this has to happen
    // in a thread of its own. It waits there through the earlier cases, until the one that names
    // the pipe as its config.
    std::thread endless([&fifo] {
        // A write after the reader is gone fails with EPIPE, not a signal to the tests.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const std::string chunk(4096, 'x');
        // The loop has no bound of its own. It ends when a write fails because the program has
        // closed its end, or is not entered when the open failed.
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
    });
    const std::vector<Case> cases{
        {"an unknown option",
         {"--allow-root", "--db", db, "--lisen", "x"},
         "",
         2,
         "zemvo-server: unknown option --lisen"},
        {"a port out of range",
         {"--allow-root", "--db", db, "--listen", "127.0.0.1:70000"},
         "",
         2,
         "--listen wants a number"},
        {"a database of no known kind", {"--allow-root", "--db", "mysql://x"}, "", 2, "--db wants"},
        {"a config line without =",
         {"--allow-root", "--db", db},
         "listen 127.0.0.1:0\n",
         2,
         "server.conf:1: wants key = value"},
        {"an unknown key in the config",
         {"--allow-root", "--db", db},
         "# ok\nworkrs = 3\n",
         2,
         "server.conf:2: unknown key \"workrs\""},
        {"--reverify in the config file",
         {"--allow-root", "--db", db},
         "reverify = true\n",
         2,
         "server.conf:1: reverify belongs on the command line"},
        {"--workers-only on SQLite",
         {"--allow-root", "--db", db, "--workers-only"},
         "",
         2,
         "PostgreSQL"},
        {"a folder as the config",
         {"--allow-root", "--db", db},
         "",
         2,
         "a folder, not a config file",
         folder.path("conf.d")},
        {"a device as the config",
         {"--allow-root", "--db", db},
         "",
         2,
         "a device, not a config file",
         "/dev/zero"},
        {"a config line over the bound",
         {"--allow-root", "--db", db},
         "workers = 2 #" + std::string(5000, 'x') + "\n",
         2,
         "server.conf:1: line too long (more than 4096 bytes)"},
        {"a pipe with an endless line",
         {"--allow-root", "--db", db},
         "",
         2,
         "endless.fifo:1: line too long",
         fifo},
        {"an address not of this machine",
         {"--allow-root", "--db", db, "--listen", "192.0.2.1:8080"},
         "",
         1,
         "cannot listen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        // A case gives its config as text or as a path. The text is written to a file first and
        // wins if both are set; a case with neither runs without --config.
        if (!c.config.empty() || !c.config_path.empty()) {
            arguments.push_back("--config");
            arguments.push_back(c.config.empty() ? c.config_path
                                                 : folder.file("server.conf", c.config));
        }
        const ProgramRun run = run_server(arguments, folder);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // One newline means one line in all: the program says why it stops and nothing else.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // Should the pipe never have been opened, its writer is let go.
    ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    // With O_NONBLOCK the read end opens at once, writer or not, which frees a writer still
    // blocked in its own open; closing it again makes the writes fail. Without that, a pipe no
    // program had opened would leave this join waiting forever.
    endless.join();

    // The file's settings are used, and the command line wins over them.
    const std::string conf =
        folder.file("good.conf",
                    "# the table of this test\nlisten = 127.0.0.1:1\nsubmissions-per-minute = 1\n"
                    "db = " +
                        db + "\n");
    // Both the file and the command line set the address to listen on, with port 1 in the file and
    // port 0 here. The database and the limit of one submission a minute are set in the file only.
    ServerProcess server({"--allow-root", "--config", conf, "--listen", "127.0.0.1:0"},
                         folder.path("good.log"));
    const unsigned short port = server.wait_listening();
    ASSERT_NE(port, 0) << server.log();
    // The second submission is refused only if the file's limit of 1 is in force.
    EXPECT_EQ(http_exchange(port, post_request(game_number(1))).status, 202);
    EXPECT_EQ(http_exchange(port, post_request(game_number(2))).status, 429);
}

// Every refusal of the command line and the config file in its own words, with status 2 and
// one line: what an operator reads when a unit file or a config line is wrong.
TEST(ServerOperation, EachRefusalIsToldInItsOwnWords) {
    ScratchFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        std::string config;  // written to server.conf and named with --config when not empty
        std::string said;    // between "zemvo-server: " and " (try zemvo-server --help)"
    };
    const std::string conf = folder.path("server.conf");
    // None of these runs pass --allow-root. When the tests run as root, the expected words
    // therefore also require that the arguments and the config are checked before the refusal to
    // run as root.
    const std::vector<Case> cases{
        {{"--lisen", "x"}, "", "unknown option --lisen"},
        {{"--lisen"}, "", "unknown option --lisen"},
        {{"--workers-only=true"}, "", "--workers-only wants no value"},
        {{"stray"}, "", "unexpected argument \"stray\""},
        {{"-x"}, "", "unexpected argument \"-x\""},
        {{"--workers"}, "", "--workers wants a value"},
        {{"--config"}, "", "--config wants a file"},
        {{"--config", folder.path("missing.conf")},
         "",
         "--config: cannot read \"" + folder.path("missing.conf") + "\""},
        {{"--listen", "127.0.0.1:70000"},
         "",
         "--listen wants a number from 0 to 65535, not \"70000\""},
        {{"--listen", ":80"}, "", "--listen wants ADDRESS:PORT, not \":80\""},
        {{"--listen", "[::1]:x"}, "", "--listen wants a number from 0 to 65535, not \"x\""},
        {{"--db", "mysql://x"},
         "",
         "--db wants sqlite:PATH or postgresql://..., not \"mysql://x\""},
        {{"--workers", "-1"}, "", "--workers wants a number from 0 to 256, not \"-1\""},
        {{"--threads", "0"}, "", "--threads wants a number from 1 to 256, not \"0\""},
        {{"--max-body-mib", "0"}, "", "--max-body-mib wants a number from 1 to 1024, not \"0\""},
        {{"--max-header-bytes", "10"},
         "",
         "--max-header-bytes wants a number from 1024 to 1048576, not \"10\""},
        {{"--request-seconds", "0"},
         "",
         "--request-seconds wants a number from 1 to 3600, not \"0\""},
        {{"--max-cpu-seconds", "0.5"},
         "",
         "--max-cpu-seconds wants a number from 1 to 3600, not \"0.5\""},
        {{"--max-clock", "0"},
         "",
         "--max-clock wants a number from 1 to 18446744073709551615, not \"0\""},
        {{"--sqlite-max-pages", "-1"},
         "",
         "--sqlite-max-pages wants a number from 0 to 9223372036854775807, not \"-1\""},
        {{"--submissions-per-minute", "1000001"},
         "",
         "--submissions-per-minute wants a number from 0 to 1000000, not \"1000001\""},
        {{}, "listen 127.0.0.1:0\n", conf + ":1: wants key = value, not \"listen 127.0.0.1:0\""},
        {{}, "# ok\nworkrs = 3\n", conf + ":2: unknown key \"workrs\""},
        {{}, "  = 30\n", conf + ":1: wants key = value, not \"= 30\""},
        {{}, "workers-only = yes\n", conf + ":1: workers-only wants true or false"},
        {{}, "remove = x\n", conf + ":1: remove belongs on the command line"},
        {{}, "help = true\n", conf + ":1: help belongs on the command line"},
        {{}, "workers = x\n", conf + ":1: --workers wants a number from 0 to 256, not \"x\""},
        // The file first, then the command line over it.
        {{"--workers", "x"},
         "workers = 3 # three\n",
         "--workers wants a number from 0 to 256, not \"x\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        if (!c.config.empty()) {
            arguments.push_back("--config");
            // Written anew for each case under the name the expected texts hold in conf, so the
            // path in the message has to match it.
            arguments.push_back(folder.file("server.conf", c.config));
        }
        SCOPED_TRACE(c.said);
        const ProgramRun run = run_server(arguments, folder);
        EXPECT_EQ(run.status, 2);
        // The output is compared as a whole, not searched. A further line, another prefix or a
        // missing hint at the end fails the case.
        EXPECT_EQ(run.err, "zemvo-server: " + c.said + " (try zemvo-server --help)\n");
    }
}

// What is no config file -- a folder, a device, a line that never ends -- is refused by both
// programs, which read their files alike, before either waits or grows without end.
TEST(ServerOperation, BothProgramsRefuseWhatIsNoConfigFile) {
    ScratchFolder folder;
    ::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* what;
        std::string path;
        bool endless;      // a FIFO fed one line that never ends
        std::string said;  // after "PATH: " or "PATH:LINE: "
    };
    const std::string fifo = folder.path("endless.conf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 2 + 5000 bytes before the newline, past the bound of 4096. It is a comment line, so the
    // bound has to hold for text that would otherwise be ignored.
    const std::string long_line = "# " + std::string(5000, 'x') + "\n";
    const std::vector<Case> cases{
        {"a folder", folder.path(""), false, "a folder, not a config file"},
        {"a device", "/dev/zero", false, "a device, not a config file"},
        {"a line past the bound", folder.file("long.conf", "\n" + long_line), false,
         "2: line too long (more than 4096 bytes)"},
        {"an endless line", fifo, true, "1: line too long (more than 4096 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The endless case starts a new writer for each program, since the previous one ended when
        // its reader closed the pipe.
        for (const bool server : {false, true}) {
            SCOPED_TRACE(server ? "zemvo-server" : "zemvo");
            // The writer stops by itself well past any bound, should the reader never stop.
            std::atomic<std::size_t> written{0};
            std::thread writer;
            if (c.endless) {
                // The thread uses written and fifo by reference, so it has to be joined before
                // this pass of the loop ends and written goes away.
                writer = std::thread([&] {
                    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                    const std::string chunk(65536, 'a');
                    // Gives up after 64 MiB. A program that read on without end would then see the
                    // end of the file, and the test would fail on the count instead of hanging.
                    while (fd >= 0 && written < (std::size_t{64} << 20) &&
                           ::write(fd, chunk.data(), chunk.size()) > 0) {
                        written += chunk.size();
                    }
                    ::close(fd);
                });
            }
            std::string err;
            int status = -1;
            if (server) {
                const ProgramRun run = run_server({"--config", c.path}, folder);
                err = run.err;
                status = run.status;
            } else {
                const Outcome run =
                    run_program(ZEMVO_BINARY, {"--config", c.path, "--print-config"});
                err = run.err;
                status = run.status;
            }
            if (writer.joinable()) {
                // The count is read after the join, when it can no longer change. At 64 KiB a
                // chunk, staying under 1 MiB means that fewer than 16 chunks were written.
                writer.join();
                // Read only to the bound: the writer was stopped by the closed pipe, long before
                // its own end.
                EXPECT_LT(written.load(), std::size_t{1} << 20);
            }
            // An expected text that begins with a digit carries a line number. The cast is needed
            // because std::isdigit is undefined for negative char values.
            const bool line = std::isdigit(static_cast<unsigned char>(c.said[0])) != 0;
            const std::string file = server
                                         ? (line ? c.path + ":" : "--config: \"" + c.path + "\": ")
                                         : c.path + (line ? ":" : ": ");
            EXPECT_EQ(status, 2);
            EXPECT_EQ(err, (server ? "zemvo-server: " : "zemvo: ") + file + c.said +
                               (server ? " (try zemvo-server --help)\n" : "\n"));
        }
    }
    // /dev/null is the empty file it reads as: no settings at all.
    EXPECT_EQ(run_program(ZEMVO_BINARY, {"--config", "/dev/null", "--print-config"}).status, 0);
}

TEST(ServerOperation, TheDatabaseIsKeptUnderXdgDataHomeByDefault) {
    ScratchFolder folder;
    const char* before = std::getenv("XDG_DATA_HOME");
    // The value is copied because the setenv that follows may invalidate the pointer from getenv.
    // From then on the pointer only serves to tell whether the variable was set.
    const std::string kept = before != nullptr ? before : "";
    ::setenv("XDG_DATA_HOME", folder.path("data").c_str(), 1);
    {
        // Started without --db, so the server has to choose the place itself from the environment
        // it inherits. The block ends this server before the variable is put back.
        ServerProcess server({"--allow-root", "--listen", "127.0.0.1:0"},
                             folder.path("server.log"));
        // EXPECT and not ASSERT, as a failure must still reach the lines that restore the
        // environment for the tests that follow in this process.
        EXPECT_NE(server.wait_listening(), 0) << server.log();
    }
    // A variable that was not set is removed again, since unset and empty are different states.
    if (before != nullptr) {
        ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    EXPECT_TRUE(std::filesystem::exists(folder.path("data/zemvo-server/scores.sqlite")));
}

TEST(ServerOperation, RefusesToRunAsRootUnlessTold) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "not root: the refusal is only seen as root";
    }
    ScratchFolder folder;
    const ProgramRun run = run_server({"--db", "sqlite:" + folder.path("db.sqlite")}, folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("refusing to run as root"), std::string::npos) << run.err;
    // The refusal has to come before the database is opened, because opening would have created
    // the file.
    EXPECT_FALSE(std::filesystem::exists(folder.path("db.sqlite")));
}

// Killed with SIGKILL in the middle of a burst of submissions, then started again on the
// same file: every submission that was answered 202 ends verified, none twice.
TEST(ServerOperation, KilledMidBurstLosesAndDoublesNothing) {
    ScratchFolder folder;
    const std::string db = folder.path("db.sqlite");
    // A 0 switches off the limits that would otherwise refuse a burst from a single address. One
    // worker against four senders lets games pile up in the queue, so that the kill finds some
    // unfinished.
    const auto arguments = sqlite_server(
        db, {"--submissions-per-minute", "0", "--max-queued-per-address", "0", "--workers", "1"});
    std::set<std::string> accepted;
    {
        ServerProcess server(arguments, folder.path("first.log"));
        const unsigned short port = server.wait_listening();
        ASSERT_NE(port, 0) << server.log();
        std::mutex mutex;
        std::atomic<bool> going{true};
        std::vector<std::thread> senders;
        for (int client = 0; client < 4; ++client) {
            senders.emplace_back([&, client] {
                // Each sender starts at its own number and goes on in steps of 4: sender 1 sends
                // games 1, 5, 9 and so on. Together they send 0 to 159, each once, so no two
                // submissions are the same game.
                for (int copy = client; going && copy < 160; copy += 4) {
                    HttpAnswer answer;
                    // The exchange throws when the server dies during it. An exception that left
                    // the thread would end the whole test program.
                    try {
                        answer = http_exchange(port, post_request(game_number(copy)));
                    } catch (const std::exception&) {
                        return;  // the server is gone
                    }
                    // Only a 202 is a promise the server has to keep after the kill, so other
                    // answers are left out.
                    if (answer.status == 202) {
                        std::lock_guard lock(mutex);
                        accepted.insert(json::parse(answer.body)["id"].get<std::string>());
                    }
                }
            });
        }
        // In the middle: some answered, more still coming.
        eventually([&] {
            std::lock_guard lock(mutex);
            return accepted.size() >= 60;
        });
        // The kill comes while the senders are still at work, so requests can be cut at any point.
        // The flag is cleared only afterwards, to stop senders from starting another request.
        server.stop(SIGKILL);
        going = false;
        // The threads use the set, the mutex and the flag by reference, so they have to end before
        // the block does. After this the set can be read without the lock.
        for (auto& sender : senders) {
            sender.join();
        }
    }
    ASSERT_GT(accepted.size(), 5U);
    // Read before the second server starts on the queue. The number is only printed, as how many
    // were waiting varies from run to run.
    const std::string queued_at_kill =
        query(db, "SELECT count(*) FROM recordings WHERE state = 'queued'");
    ServerProcess again(arguments, folder.path("second.log"));
    ASSERT_NE(again.wait_listening(), 0) << again.log();
    ASSERT_TRUE(eventually(
        [&] { return query(db, "SELECT count(*) FROM recordings WHERE state = 'queued'") == "0"; },
        60));
    for (const std::string& id : accepted) {
        EXPECT_EQ(query(db, "SELECT state FROM recordings WHERE id = '" + id + "'"), "verified")
            << id;
    }
    // There may be more rows than ids collected: a submission can be stored just before the kill
    // while its answer never arrives. Such a game is not lost either, but it is the reason for the
    // >= below.
    const std::size_t stored = std::stoul(query(db, "SELECT count(*) FROM recordings"));
    EXPECT_GE(stored, accepted.size());
    // Two players a game, so 70 stored games must give exactly 140 entries. A game verified both
    // before and after the kill would show up as more.
    EXPECT_EQ(query(db, "SELECT count(*) FROM entries"), std::to_string(2 * stored));
    EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok");
    std::cout << accepted.size() << " accepted, " << queued_at_kill
              << " of them queued at the kill\n";
}

// A database that cannot grow (max_page_count, as a full disk): submissions are refused with
// 503 and Retry-After, what was taken stays whole.
TEST(ServerOperation, AFullDatabaseRefusesWith503AndTearsNothing) {
    ScratchFolder folder;
    const std::string db = folder.path("db.sqlite");
    ServerProcess server(
        sqlite_server(db, {"--submissions-per-minute", "0", "--max-queued-per-address", "0",
                           "--sqlite-max-pages", "24"}),
        folder.path("server.log"));
    const unsigned short port = server.wait_listening();
    ASSERT_NE(port, 0) << server.log();
    std::set<std::string> accepted;
    int full = 0;
    // Stops at the third refusal, so the server is also seen to refuse repeatedly once it is full.
    // The 200 bounds the loop in case the database never fills.
    for (int copy = 0; copy < 200 && full < 3; ++copy) {
        const HttpAnswer answer = http_exchange(port, post_request(game_number(copy)));
        if (answer.status == 202) {
            accepted.insert(json::parse(answer.body)["id"].get<std::string>());
        } else {
            ASSERT_EQ(answer.status, 503) << answer.body;
            EXPECT_EQ(answer.headers.count("retry-after"), 1U);
            ++full;
        }
    }
    EXPECT_EQ(full, 3) << "the database never filled";
    EXPECT_FALSE(accepted.empty());
    // A database without room must not keep the server from answering.
    EXPECT_EQ(http_exchange(port, get_request("/healthz")).status, 200);
    server.stop(SIGTERM);
    EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok");
    // Equal and not merely at least: a submission refused with 503 must leave no row behind.
    EXPECT_EQ(query(db, "SELECT count(*) FROM recordings"), std::to_string(accepted.size()));
    // Each recording whole: verified with both entries, or still queued with none.
    EXPECT_EQ(query(db,
                    "SELECT count(*) FROM recordings r WHERE (state = 'verified') != "
                    "((SELECT count(*) FROM entries e WHERE e.recording_id = r.id) = 2)"),
              "0");
    // Each accepted game must still have its file, and not an empty one. A missing row makes query
    // return an empty string, which fails here as well.
    for (const std::string& id : accepted) {
        EXPECT_EQ(query(db, "SELECT length(body) > 0 FROM files WHERE id = '" + id + "'"), "1");
    }
}

// A queue of games taken by two workers at once: each game is replayed by one of them only.
TEST(ServerOperation, TwoWorkersNeverTakeTheSameGame) {
    ScratchFolder folder;
    const std::string db = folder.path("db.sqlite");
    constexpr int games = 12;
    {
        // With no workers the games are accepted but stay queued. The next server therefore finds
        // all 12 waiting, and its two workers compete for them from the start. This server is gone
        // at the end of the block, before the other one opens the database.
        ServerProcess queueing(
            sqlite_server(db, {"--submissions-per-minute", "0", "--workers", "0"}),
            folder.path("queue.log"));
        const unsigned short port = queueing.wait_listening();
        ASSERT_NE(port, 0) << queueing.log();
        for (int game = 0; game < games; ++game) {
            ASSERT_EQ(http_exchange(port, post_request(game_number(game))).status, 202);
        }
    }
    ServerProcess server(sqlite_server(db, {"--workers", "2"}), folder.path("server.log"));
    ASSERT_NE(server.wait_listening(), 0) << server.log();
    ASSERT_TRUE(eventually(
        [&] { return query(db, "SELECT count(*) FROM recordings WHERE state = 'queued'") == "0"; },
        60));
    std::map<std::string, int> replays;  // id: verdicts logged
    std::istringstream log(server.log());
    std::string line;
    while (std::getline(log, line)) {
        // In a verdict line the id is the 24 characters after the first space. A change to the log
        // format would break this count.
        if (const std::size_t at = line.find(" verified: "); at != std::string::npos) {
            ++replays[line.substr(line.find(' ') + 1, 24)];
        }
    }
    // Twelve different ids mean that each game was replayed at least once; the loop below then
    // checks that none was replayed again.
    EXPECT_EQ(replays.size(), static_cast<std::size_t>(games)) << server.log();
    for (const auto& [id, count] : replays) {
        EXPECT_EQ(count, 1) << id << " was replayed " << count << " times";
    }
}

// A table for each unit with entries, the usual one first, and so many at most: a unit
// whose only game never started has none, nor does a unit past the bound.
TEST(ServerOperation, ThePageHasATableOnlyForUnitsWithEntriesAndSoManyAtMost) {
    ScratchFolder folder;
    const std::string db = folder.path("db.sqlite");
    ServerProcess server(sqlite_server(db, {"--submissions-per-minute", "0"}),
                         folder.path("server.log"));
    const unsigned short port = server.wait_listening();
    ASSERT_NE(port, 0) << server.log();
    // Replaces the whole header line, 13 characters with its newline. If the recording has no such
    // line, find gives npos and replace throws, so a changed format cannot go unnoticed.
    const auto at_unit = [](std::string recording, const std::string& unit) {
        return recording.replace(recording.find("# unit-us 25\n"), 13, "# unit-us " + unit + "\n");
    };
    EXPECT_TRUE(http_exchange(port, get_request("/")).body.find("No verified games yet.") !=
                std::string::npos);
    // Ten units, 10 to 100, each with a game that gives entries: two more than the page shows.
    for (int unit = 1; unit <= 10; ++unit) {
        ASSERT_EQ(http_exchange(port, post_request(at_unit(two_players_recording(),
                                                           std::to_string(unit * 10))))
                      .status,
                  202);
    }
    // An eleventh unit, 7.5, whose game is accepted and leaves the queue like the others but
    // yields no entries, so the page must not mention it.
    ASSERT_EQ(
        http_exchange(
            port, post_request(at_unit(
                      recording_of(read_text(games_folder + "title_only.txt"), 1000000), "7.5")))
            .status,
        202);
    ASSERT_TRUE(eventually(
        [&] { return query(db, "SELECT count(*) FROM recordings WHERE state = 'queued'") == "0"; },
        60));
    const std::string page = http_exchange(port, get_request("/")).body;
    std::size_t tables = 0;
    // Each table has one h2 heading, so counting headings counts tables. Searching on from at + 1
    // keeps the same heading from being found twice.
    for (std::size_t at = page.find("<h2>"); at != std::string::npos;
         at = page.find("<h2>", at + 1)) {
        ++tables;
    }
    EXPECT_EQ(tables, 8U) << page;
    EXPECT_NE(page.find("Played at 10 µs a unit"), std::string::npos) << page;
    EXPECT_EQ(page.find("Played at 7.5 µs"), std::string::npos) << page;
    EXPECT_EQ(page.find("No verified games yet."), std::string::npos);
}

// The disk fills with games queued: their verdicts cannot be written and wait, the server
// goes on answering; once there is room again they are written by the same process, with
// no restart. The server's files may grow to 32 KiB only (RLIMIT_FSIZE, which any user may
// set on a process of their own, so the test runs unprivileged as well as root): SQLite's
// write-ahead log passes that within the first verdicts.
TEST(ServerOperation, VerdictsThatFindTheDiskFullAreWrittenOnceThereIsRoom) {
    ScratchFolder folder;
    const std::string db = folder.path("db.sqlite");
    constexpr int games = 8;
    {
        // The queue is filled by a server without the file size limit, so that only the writing of
        // verdicts meets it later.
        ServerProcess queueing(
            sqlite_server(db, {"--submissions-per-minute", "0", "--workers", "0"}),
            folder.path("queue.log"));
        const unsigned short port = queueing.wait_listening();
        ASSERT_NE(port, 0) << queueing.log();
        for (int game = 0; game < games; ++game) {
            ASSERT_EQ(http_exchange(port, post_request(game_number(game))).status, 202);
        }
    }
    const auto queued = [&] {
        return query(db, "SELECT count(*) FROM recordings WHERE state = 'queued'");
    };
    // Only the soft limit is lowered. The hard one stays unlimited, which is what allows an
    // unprivileged user to raise the soft one again later. The prlimit command replaces itself
    // with the program it starts, so server.pid() is the server and not a wrapper.
    ServerProcess server(sqlite_server(db, {"--workers", "1"}), folder.path("server.log"),
                         {"prlimit", "--fsize=32768:unlimited"});
    const unsigned short port = server.wait_listening();
    ASSERT_NE(port, 0) << server.log();
    ASSERT_TRUE(eventually([&] {
        return server.log().find("the verdict cannot be stored") != std::string::npos;
    })) << "the disk never filled: "
        << server.log();
    // Some games must still be waiting at this point, or the rest of the test would show nothing
    // about verdicts that were held back.
    EXPECT_NE(queued(), "0");
    EXPECT_EQ(http_exchange(port, get_request("/healthz")).status, 200);

    // Changes the limit of the running process from outside, so the server gets its room back
    // without being told or restarted.
    const rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_FSIZE, &room, nullptr), 0);
    ASSERT_TRUE(eventually([&] { return queued() == "0"; }, 60)) << server.log();
    // The queue must have been emptied by the process that met the full disk.
    EXPECT_FALSE(server.exited());
    EXPECT_EQ(query(db, "SELECT count(*) FROM recordings WHERE state = 'verified'"),
              std::to_string(games));
    // Eight games with two entries each make 16. A verdict tried several times must not have left
    // entries from its failed attempts.
    EXPECT_EQ(query(db, "SELECT count(*) FROM entries"), std::to_string(2 * games));
    server.stop(SIGTERM);
    EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace zemvo::testing
