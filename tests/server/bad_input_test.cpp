// SPDX-License-Identifier: GPL-2.0-or-later
// Bad input against the real server on 127.0.0.1 with a real SQLite file: each case a
// request as a client could send it, the status it gets, and what the database holds
// afterwards (nothing new, a rejected recording with its reason, a verified one with or
// without entries).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "scratch_folder.hpp"
#include "server/recordings.hpp"
#include "server/server_process.hpp"

namespace zemvo::testing {
namespace {

using json = nlohmann::json;

const std::string& games = games_folder;

std::int64_t count_rows(const std::string& db, const std::string& table) {
    sqlite3* handle = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT count(*) FROM " + table;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return count;
}

// Two players' game with the first name typed as ' ; \ - : marks that mean something to SQL
// and (the quote) to HTML. The game takes no Shift, so < and & are not to be typed.
std::string marked_name_game() {
    std::string text = read_text(games + "two_players.txt");
    const std::size_t from = text.find("16410000 tap A");
    const std::size_t to = text.find("16416000 tap Esc");
    return recording_of(
        text.substr(0, from) +
            "16410000 tap Apostrophe\n16411000 tap Semicolon\n16412000 tap Backslash\n"
            "16413000 tap Minus\n" +
            text.substr(to),
        20000000);
}

enum class Stored { nothing, rejected, verified_no_entry, verified };

struct BadInput {
    const char* what;
    std::function<std::string()> request;
    int status;
    Stored stored;
    std::string said;  // in the error, or in the reason of a rejected recording
    // A further look at the verified recording (its JSON) and at the server.
    std::function<void(const json& recording, unsigned short port)> check = nullptr;
};

class ServerBadInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new ScratchFolder;
        std::filesystem::create_directory(folder_->path("web"));
        folder_->file("web/index.html", "<!DOCTYPE html><title>game</title>\n");
        db_ = folder_->path("scores.sqlite");
        server_ =
            new ServerProcess({"--allow-root", "--db", "sqlite:" + db_, "--listen", "127.0.0.1:0",
                               "--web", folder_->path("web"), "--request-seconds", "5",
                               "--submissions-per-minute", "1000", "--workers", "2"},
                              folder_->path("server.log"));
        port_ = server_->wait_listening();
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }
    static ScratchFolder* folder_;
    static ServerProcess* server_;
    static std::string db_;
    static unsigned short port_;
};

ScratchFolder* ServerBadInput::folder_ = nullptr;
ServerProcess* ServerBadInput::server_ = nullptr;
std::string ServerBadInput::db_;
unsigned short ServerBadInput::port_ = 0;

TEST_F(ServerBadInput, EachGetsItsStatusAndStoresOnlyWhatItShould) {
    ASSERT_NE(port_, 0) << server_->log();
    // A game of its own for the forged result: one not sent before, since another file of a
    // game sent before is that game (its result lines are no part of it).
    std::string forged = two_games_recording();
    const std::string claimed = "score 521 name 4a494c4c JILL";
    forged.replace(forged.rfind(claimed), claimed.size(), "score 65535 name 4a494c4c JILL");
    // A check line changed: the replay parts from the recording there.
    std::string tampered = copy_of(two_players_recording(), 1);
    const std::size_t check = tampered.find("# check ");
    const std::size_t hash = tampered.find(' ', check + 8) + 1;
    tampered[hash] = tampered[hash] == '0' ? '1' : '0';
    std::string cut_short = copy_of(two_players_recording(), 2);
    cut_short.resize(cut_short.find("# end "));
    const std::string big(std::size_t{16} << 20 | 1, '#');
    const std::vector<BadInput> cases{
        {"an empty body", [] { return post_request(""); }, 400, Stored::nothing, "empty"},
        {"not a recording",
         [] { return post_request("<html><body>my score: 99999</body></html>\n"); }, 400,
         Stored::nothing, "recording:1:"},
        {"binary garbage",
         [] {
             return post_request(
                 std::string("\x7f"
                             "ELF\x02\x01\x01\x00\x00\xff\xfe",
                             11));
         },
         400, Stored::nothing, "not text"},
        {"invalid UTF-8 in the body",
         [] { return post_request("block none\n# caf\xc3\n70000 tap Space\n"); }, 400,
         Stored::nothing, "recording:2:"},
        {"a malformed line", [] { return post_request("block none\n70000 tap Spacebar\n"); }, 400,
         Stored::nothing, "recording:2:"},
        {"over the size bound", [&big] { return post_request(big); }, 413, Stored::nothing, ""},
        {"a newer format",
         [] { return post_request("# zemvo recording format 2\nblock none\n70000 tap Space\n"); },
         400, Stored::nothing, "newer"},
        {"a body that says it is JSON",
         [] { return post_request("block none\n", "application/json"); }, 415, Stored::nothing,
         "text/plain"},
        {"invalid UTF-8 in a header",
         [] {
             return std::string(
                 "GET /api/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Name: "
                 "\xff\xfe\r\nConnection: close\r\n\r\n");
         },
         400, Stored::nothing, "UTF-8"},
        {"a header over its bound",
         [] {
             return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(9000, 'a') +
                    "\r\n\r\n";
         },
         431, Stored::nothing, "header"},
        {"a request line that is no HTTP", [] { return std::string("HELLO\r\n\r\n"); }, 400,
         Stored::nothing, "malformed"},
        {"a path traversal", [] { return get_request("/play/../../../etc/passwd"); }, 400,
         Stored::nothing, "outside"},
        {"an encoded path traversal", [] { return get_request("/play/%2e%2e/%2e%2e/etc/passwd"); },
         400, Stored::nothing, "outside"},
        {"a forged result line", [&forged] { return post_request(forged); }, 202, Stored::verified,
         "",
         [](const json& recording, unsigned short) {
             // The replay's own scores: 283 and 521 with JACK and JILL, nothing claimed.
             ASSERT_EQ(recording["games"].size(), 2U) << recording.dump();
             EXPECT_EQ(recording["games"][0]["score"], 283);
             EXPECT_EQ(recording["games"][1]["score"], 521);
             EXPECT_EQ(recording["games"][1]["name"], "JILL");
         }},
        {"SQL and HTML marks in a name", [] { return post_request(marked_name_game()); }, 202,
         Stored::verified, "",
         [](const json& recording, unsigned short port) {
             ASSERT_EQ(recording["games"].size(), 2U) << recording.dump();
             EXPECT_EQ(recording["games"][0]["name"], "';\\-");
             EXPECT_EQ(recording["games"][0]["name_hex"], "273b5c2d");
             HttpAnswer page = http_exchange(port, get_request("/"));
             EXPECT_NE(page.body.find(">&#39;;\\-<"), std::string::npos) << page.body;
             EXPECT_EQ(page.body.find("';\\-"), std::string::npos);
             EXPECT_NE(page.headers["content-security-policy"].find("default-src 'none'"),
                       std::string::npos);
         }},
        {"a recording cut short", [&cut_short] { return post_request(cut_short); }, 400,
         Stored::nothing, "cut short"},
        {"a check line the replay does not match", [&tampered] { return post_request(tampered); },
         202, Stored::rejected, "parts from"},
        {"keys past the clock bound",
         [] { return post_request("block none\n70000 tap Space\n100000000001 tap Esc\n"); }, 202,
         Stored::rejected, "clock bound"},
        {"a game cut short by the end of its recording",
         [] { return post_request(recording_of(read_text(games + "two_games.txt"), 16000000)); },
         202, Stored::verified, "",
         [](const json& recording, unsigned short) {
             // The second game was at 300 when the recording ended: it has no final score.
             ASSERT_EQ(recording["games"].size(), 1U) << recording.dump();
             EXPECT_EQ(recording["games"][0]["score"], 283);
         }},
        {"a stated unit the game does not play at",
         [] {
             std::string game = copy_of(two_players_recording(), 3);
             return post_request(
                 game.replace(game.find("# unit-us 25\n"), 13, "# unit-us 25abc\n"));
         },
         400, Stored::nothing, "is none the game plays at"},
        {"a unit of 12.5 us, kept as it is",
         [] {
             std::string game = two_players_recording();
             return post_request(game.replace(game.find("# unit-us 25\n"), 13, "# unit-us 12.5\n"));
         },
         202, Stored::verified, "",
         [](const json& recording, unsigned short port) {
             EXPECT_EQ(recording["unit_us"], 12.5);
             const auto table = [port](const std::string& unit) {
                 return json::parse(
                     http_exchange(port, get_request("/api/scores?unit=" + unit)).body);
             };
             EXPECT_EQ(table("12.5")["scores"].size(), 2U);
             EXPECT_EQ(table("12.5")["unit_us"], 12.5);
             EXPECT_TRUE(table("13")["scores"].empty());
             EXPECT_TRUE(table("12.50")["scores"].size() == 2U);
         }},
        {"a recording that never starts a game",
         [] { return post_request(read_text(games + "title_only.txt")); }, 202,
         Stored::verified_no_entry, ""},
    };

    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.what);
        const std::int64_t before = count_rows(db_, "recordings");
        const HttpAnswer answer = http_exchange(port_, bad.request());
        EXPECT_EQ(answer.status, bad.status) << answer.body;
        if (bad.stored == Stored::nothing) {
            EXPECT_EQ(count_rows(db_, "recordings"), before);
            if (!bad.said.empty()) {
                EXPECT_NE(answer.body.find(bad.said), std::string::npos) << answer.body;
            }
            continue;
        }
        EXPECT_EQ(count_rows(db_, "recordings"), before + 1);
        const json accepted = json::parse(answer.body, nullptr, false);
        ASSERT_TRUE(accepted.contains("id")) << answer.body;
        const std::string id = accepted["id"];
        json recording;
        ASSERT_TRUE(eventually([&] {
            recording = json::parse(http_exchange(port_, get_request("/api/recordings/" + id)).body,
                                    nullptr, false);
            return recording.is_object() && recording["state"] != "queued";
        }));
        if (bad.stored == Stored::rejected) {
            EXPECT_EQ(recording["state"], "rejected");
            EXPECT_NE(recording["reason"].get<std::string>().find(bad.said), std::string::npos)
                << recording.dump();
            EXPECT_TRUE(recording["games"].empty());
            continue;
        }
        EXPECT_EQ(recording["state"], "verified") << recording.dump();
        if (bad.stored == Stored::verified_no_entry) {
            EXPECT_TRUE(recording["games"].empty()) << recording.dump();
        }
        if (bad.check) {
            bad.check(recording, port_);
        }
        // The file as it was sent, for "watch".
        EXPECT_EQ(http_exchange(port_, get_request("/api/recordings/" + id + "/file")).body,
                  bad.request().substr(bad.request().find("\r\n\r\n") + 4));
    }
    // One refused file sent twice is refused twice; an accepted one sent twice is one.
    const std::string again = post_request(read_text(games + "title_only.txt"));
    const std::int64_t before = count_rows(db_, "recordings");
    const HttpAnswer second = http_exchange(port_, again);
    EXPECT_EQ(second.status, 200);
    EXPECT_NE(second.body.find("\"new\":false"), std::string::npos) << second.body;
    EXPECT_EQ(count_rows(db_, "recordings"), before);
}

// What an operator watches: /healthz, and /metrics in Prometheus' text format with the
// queue, the verdicts and the two histograms, counting what the table test sent.
TEST_F(ServerBadInput, HealthAndMetricsForTheOperator) {
    ASSERT_NE(port_, 0) << server_->log();
    const HttpAnswer health = http_exchange(port_, get_request("/healthz"));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
    HttpAnswer metrics = http_exchange(port_, get_request("/metrics"));
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.headers["content-type"], "text/plain; version=0.0.4; charset=utf-8");
    for (const char* line :
         {"# TYPE zemvo_queue_length gauge\n", "# TYPE zemvo_verification_seconds histogram\n",
          "zemvo_verification_seconds_bucket{le=\"+Inf\"} ",
          "# TYPE zemvo_http_request_duration_seconds histogram\n",
          "zemvo_http_request_duration_seconds_count ", "zemvo_recordings_verified_total ",
          "zemvo_recordings_rejected_total ", "zemvo_games_verified_total ",
          "zemvo_connections_refused_total ", "zemvo_connections_taken_total ",
          "zemvo_uploads_refused_total "}) {
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << "\n" << metrics.body;
    }
    // One line per request on standard error, this one's among them.
    EXPECT_TRUE(eventually(
        [] { return server_->log().find("\"GET /metrics\" 200") != std::string::npos; }));
}

// A client that sends its request a byte at a time is cut off at the whole request's
// deadline (5 s here: time enough for a body of 16 MiB on a busy machine with the
// sanitizers on), though each byte comes well within any per-read timeout.
TEST_F(ServerBadInput, ASlowClientIsCutOff) {
    ASSERT_NE(port_, 0) << server_->log();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request =
        "GET /api/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100, 'a') +
        "\r\n\r\n";
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    for (const char c : request) {
        if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
            cut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            char byte = 0;
            if (::recv(fd, &byte, 1, 0) <= 0) {
                cut = true;
                break;
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    EXPECT_TRUE(cut) << "the whole request was taken after " << seconds << " s";
    EXPECT_LT(seconds, 9.0);
    EXPECT_TRUE(eventually([] { return server_->log().find(" 408 ") != std::string::npos; }));
}

}  // namespace
}  // namespace zemvo::testing
