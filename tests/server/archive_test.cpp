// SPDX-License-Identifier: GPL-2.0-or-later
// The archive, the same on SQLite and on PostgreSQL: a database the server of the first
// schema made, brought up to date with every id still answering; copies of one game racing
// in, one entry; and the stored games re-verified, a changed verdict found and marked.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <latch>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "scratch_folder.hpp"
#include "server/postgres_cluster.hpp"
#include "server/recordings.hpp"
#include "server/server_process.hpp"

namespace zemvo::testing {
namespace {

using json = nlohmann::json;

const std::string data_folder = std::string(ZEMVO_TEST_DATA) + "/server/";

// One of the two databases, as the test reaches it from outside the server.
class Database {
public:
    virtual ~Database() = default;
    virtual std::string url() const = 0;
    // The first column of the first row, as text ("" for none or NULL).
    virtual std::string query(const std::string& sql) = 0;
    // Runs a dump of the first schema into the empty database.
    virtual bool load(const std::string& name) = 0;
};

class SqliteDatabase final : public Database {
public:
    explicit SqliteDatabase(const ScratchFolder& folder) : path_(folder.path("scores.sqlite")) {}
    std::string url() const override { return "sqlite:" + path_; }
    std::string query(const std::string& sql) override {
        sqlite3* handle = nullptr;
        std::string out;
        if (sqlite3_open_v2(path_.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(handle, 10000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                out = text == nullptr ? "" : reinterpret_cast<const char*>(text);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(handle);
        return out;
    }
    bool load(const std::string& name) override {
        const std::string dump = read_text(data_folder + name + ".sqlite.sql");
        sqlite3* handle = nullptr;
        bool done = sqlite3_open(path_.c_str(), &handle) == SQLITE_OK &&
                    sqlite3_exec(handle, dump.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(handle);
        return done && !dump.empty();
    }

private:
    std::string path_;
};

class PostgresDatabase final : public Database {
public:
    std::string url() const override { return cluster.url(); }
    std::string query(const std::string& sql) override { return cluster.psql(sql); }
    bool load(const std::string& name) override {
        return cluster.psql_file(data_folder + name + ".postgres.sql");
    }
    PostgresCluster cluster;
};

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

class Archive : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            db_ = std::make_unique<SqliteDatabase>(folder_);
            return;
        }
        if (postgres_bin().empty()) {
            if (under_ci()) {
                FAIL() << "PostgreSQL is missing, and under CI its tests must run";
            }
            GTEST_SKIP() << "PostgreSQL is missing (tools/install-deps installs it)";
        }
        auto postgres = std::make_unique<PostgresDatabase>();
        ASSERT_TRUE(postgres->cluster.problem.empty()) << postgres->cluster.problem;
        db_ = std::move(postgres);
    }

    std::unique_ptr<ServerProcess> server(const std::string& log,
                                          const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments{"--allow-root",
                                           "--db",
                                           db_->url(),
                                           "--listen",
                                           "127.0.0.1:0",
                                           "--submissions-per-minute",
                                           "0"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return std::make_unique<ServerProcess>(arguments, folder_.path(log));
    }

    // zemvo-server run to its end beside the serving one, as an operator runs it.
    ProgramRun run(const std::vector<std::string>& arguments) {
        std::string command =
            std::string(ZEMVO_SERVER_BINARY) + " --allow-root --db '" + db_->url() + "'";
        for (const std::string& argument : arguments) {
            command += " '" + argument + "'";
        }
        command += " >" + folder_.path("run.out") + " 2>" + folder_.path("run.err");
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(folder_.path("run.out")),
                read_text(folder_.path("run.err"))};
    }

    static json get(unsigned short port, const std::string& target) {
        return json::parse(http_exchange(port, get_request(target)).body, nullptr, false);
    }

    bool drained() {
        return db_->query("SELECT count(*) FROM recordings WHERE state = 'queued'") == "0";
    }

    ScratchFolder folder_;
    std::unique_ptr<Database> db_;
};

// The dumps in tests/data/server were made by the server of the first schema
// (make_schema1.sh says what they hold). Every id it gave out still answers; the copies it
// entered answer as copies of the earliest; units are filed exactly; the one still queued
// is verified now, with the version that did it.
TEST_P(Archive, ADatabaseOfTheFirstSchemaIsBroughtUpToDate) {
    ASSERT_TRUE(db_->load("schema1"));
    auto serving = server("server.log", {"--workers", "1"});
    const unsigned short port = serving->wait_listening();
    ASSERT_NE(port, 0) << serving->log();
    const std::string log = serving->log();
    EXPECT_NE(log.find("the schema brought from version 1 to 2"), std::string::npos) << log;
    EXPECT_NE(log.find("2 stored files found copies"), std::string::npos) << log;
    EXPECT_EQ(db_->query("SELECT version FROM schema_version"), "2");
    ASSERT_TRUE(eventually([&] { return drained(); })) << serving->log();

    struct Kept {
        const char* id;
        const char* state;
        const char* copy_of;
        bool removed;
        json unit_us;
        std::size_t games;
        bool verified_now;  // by this server, which keeps its version
    };
    const std::string entry = "a5b3d7a0024b2c7716ed2ac0";
    const std::vector<Kept> kept{
        {"a5b3d7a0024b2c7716ed2ac0", "verified", "", false, 25, 2, false},
        {"e562519ad2d2c9c3349e6984", "verified", "a5b3d7a0024b2c7716ed2ac0", false, 25, 2, false},
        {"aaab48c24160d3a17f154949", "verified", "a5b3d7a0024b2c7716ed2ac0", false, 25, 2, false},
        {"083dd7e6e02a53cd82b235b6", "verified", "", false, 12.5, 2, false},
        {"4a812a2dd2ec3401afb5a719", "verified", "", false, 0.4, 2, false},
        {"72ca84110faa1ee55ec45496", "verified", "", true, 25, 2, false},  // "25abc"
        {"31d320337b3825ed0c57dcc7", "rejected", "", false, 25, 0, false},
        {"54db26e6b13c74a8f3785185", "verified", "", false, 25, 1, false},
        {"315751a817fdec7001034860", "verified", "", true, 25, 0, false},
        {"a81a9949bfd81b9df9531a81", "verified", "", false, 25, 2, true},
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.id);
        const json recording = get(port, std::string("/api/recordings/") + k.id);
        ASSERT_TRUE(recording.is_object());
        EXPECT_EQ(recording["state"], k.state) << recording.dump();
        EXPECT_EQ(recording.value("copy_of", ""), k.copy_of);
        EXPECT_EQ(recording["removed"], k.removed);
        EXPECT_EQ(recording["unit_us"], k.unit_us);
        EXPECT_EQ(recording["games"].size(), k.games);
        EXPECT_EQ(recording["verified_by"].is_string(), k.verified_now) << recording.dump();
        EXPECT_EQ(http_exchange(port, get_request(std::string("/api/recordings/") + k.id + "/file"))
                      .status,
                  200);
    }
    EXPECT_NE(db_->query("SELECT why FROM moderation WHERE recording_id = "
                         "'72ca84110faa1ee55ec45496'")
                  .find("25abc"),
              std::string::npos);

    // Each game once in its table, the tables by the exact unit.
    const auto table = [&](const std::string& unit) {
        std::vector<std::pair<int, std::string>> rows;
        const json answer = get(port, "/api/scores?limit=100&unit=" + unit);
        for (const json& row : answer["scores"]) {
            rows.emplace_back(row["score"].get<int>(), row["id"].get<std::string>());
        }
        return rows;
    };
    using Rows = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(table("25"), (Rows{{521, "a81a9949bfd81b9df9531a81"},
                                 {339, entry},
                                 {321, entry},
                                 {283, "54db26e6b13c74a8f3785185"},
                                 {283, "a81a9949bfd81b9df9531a81"}}));
    EXPECT_EQ(table("12.5"),
              (Rows{{521, "083dd7e6e02a53cd82b235b6"}, {283, "083dd7e6e02a53cd82b235b6"}}));
    EXPECT_EQ(table("0.4"),
              (Rows{{521, "4a812a2dd2ec3401afb5a719"}, {283, "4a812a2dd2ec3401afb5a719"}}));
    EXPECT_TRUE(table("13").empty());
    const std::string page = http_exchange(port, get_request("/")).body;
    EXPECT_NE(page.find("Played at 12.5 µs a unit"), std::string::npos) << page;
    EXPECT_NE(page.find("Played at 0.4 µs a unit"), std::string::npos);
    EXPECT_EQ(page.find("Played at 13 "), std::string::npos);

    // A copy sent again, or another copy, answers with the entry and adds nothing.
    const std::string rows_before = db_->query("SELECT count(*) FROM recordings");
    const std::string body =
        http_exchange(port, get_request("/api/recordings/" + entry + "/file")).body;
    const std::string copy =
        http_exchange(port, get_request("/api/recordings/e562519ad2d2c9c3349e6984/file")).body;
    for (const std::string& file : {copy, copy_of(body, 9)}) {
        const HttpAnswer answer = http_exchange(port, post_request(file));
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(json::parse(answer.body)["id"], entry);
    }
    EXPECT_EQ(db_->query("SELECT count(*) FROM recordings"), rows_before);

    // This version agrees with every verdict kept but one: the file stating "25abc", which
    // it refuses (it is off the table already).
    const ProgramRun reverified = run({"--reverify"});
    EXPECT_EQ(reverified.status, 0) << reverified.err;
    EXPECT_NE(reverified.err.find(" 8 stored games replayed"), std::string::npos) << reverified.err;
    EXPECT_EQ(reverified.out.rfind("72ca84110faa1ee55ec45496\t", 0), 0U) << reverified.out;
    EXPECT_EQ(std::count(reverified.out.begin(), reverified.out.end(), '\n'), 1) << reverified.out;

    // A second start finds nothing to migrate.
    serving.reset();
    auto again = server("again.log");
    ASSERT_NE(again->wait_listening(), 0) << again->log();
    EXPECT_EQ(again->log().find("schema brought"), std::string::npos) << again->log();
}

// A database of a schema newer than this server's is refused, not read half-way.
TEST_P(Archive, ANewerSchemaIsRefused) {
    ASSERT_NE(server("first.log")->wait_listening(), 0);
    db_->query("UPDATE schema_version SET version = 99");
    const ProgramRun refused = run({"--listen", "127.0.0.1:0"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("schema is version 99, newer than this server's"), std::string::npos)
        << refused.err;
}

// Copies of one game sent at once, the same bytes and other bytes: every sender is answered
// 200 or 202 with the same id, once 202; one entry.
TEST_P(Archive, CopiesRacingInAreOneEntry) {
    auto serving = server("server.log", {"--workers", "2", "--threads", "8"});
    const unsigned short port = serving->wait_listening();
    ASSERT_NE(port, 0) << serving->log();
    constexpr int rounds = 4;
    constexpr int senders = 8;
    const std::string game = two_players_recording();
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string mine = variant_of(game, round);
        std::vector<HttpAnswer> answers(senders);
        std::latch ready(senders);
        std::vector<std::thread> threads;
        for (int i = 0; i < senders; ++i) {
            threads.emplace_back([&, i] {
                const std::string request = post_request(i % 2 == 0 ? mine : copy_of(mine, i));
                ready.arrive_and_wait();
                answers[i] = http_exchange(port, request);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        std::set<std::string> ids;
        int new_ones = 0;
        for (const HttpAnswer& answer : answers) {
            ASSERT_TRUE(answer.status == 200 || answer.status == 202)
                << answer.status << " " << answer.body << serving->log();
            new_ones += answer.status == 202 ? 1 : 0;
            ids.insert(json::parse(answer.body)["id"].get<std::string>());
        }
        EXPECT_EQ(new_ones, 1);
        EXPECT_EQ(ids.size(), 1U);
    }
    EXPECT_EQ(db_->query("SELECT count(*) FROM recordings"), std::to_string(rounds));
    ASSERT_TRUE(eventually([&] { return drained(); }));
    EXPECT_EQ(db_->query("SELECT count(*) FROM entries"), std::to_string(2 * rounds));
}

// The recorded games, each played to its last stop clock, verified by the server; then
// --reverify, beside the serving server, replays them all and finds only the one whose kept
// result was changed (as another version would have given it): marked, counted in /metrics,
// listed, the table left as it was.
TEST_P(Archive, TheRecordedGamesAreReverified) {
    auto serving = server("server.log", {"--workers", "2"});
    const unsigned short port = serving->wait_listening();
    ASSERT_NE(port, 0) << serving->log();
    std::map<std::string, std::string> ids;  // game name: id
    std::ifstream list(games_folder + "games.txt");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string name;
        std::string moment;
        std::uint64_t clock = 0;
        std::uint64_t last = 0;
        if (!(words >> name >> moment) || name[0] == '#') {
            continue;
        }
        while (words >> clock) {
            last = clock;
        }
        const HttpAnswer answer = http_exchange(
            port, post_request(recording_of(read_text(games_folder + name + ".txt"), last)));
        ASSERT_EQ(answer.status, 202) << name << ": " << answer.body;
        ids[name] = json::parse(answer.body)["id"];
    }
    ASSERT_GE(ids.size(), 8U);
    ASSERT_TRUE(eventually([&] { return drained(); }, 120)) << serving->log();
    for (const auto& [name, id] : ids) {
        EXPECT_EQ(get(port, "/api/recordings/" + id)["state"], "verified") << name;
    }
    const std::string changed = ids.at("two_players");
    db_->query("UPDATE entries SET score = 340 WHERE recording_id = '" + changed +
               "' AND player = 2");

    const ProgramRun reverified = run({"--reverify", "--workers", "2"});
    EXPECT_EQ(reverified.status, 0) << reverified.err;
    EXPECT_NE(reverified.err.find(" " + std::to_string(ids.size()) + " stored games replayed"),
              std::string::npos)
        << reverified.err;
    EXPECT_NE(reverified.err.find(", 1 differing"), std::string::npos) << reverified.err;
    EXPECT_EQ(reverified.out.rfind(changed + "\t", 0), 0U) << reverified.out;
    EXPECT_EQ(std::count(reverified.out.begin(), reverified.out.end(), '\n'), 1) << reverified.out;
    EXPECT_NE(reverified.out.find("player 2 340"), std::string::npos) << reverified.out;
    EXPECT_NE(reverified.out.find("player 2 339"), std::string::npos) << reverified.out;

    for (const auto& [name, id] : ids) {
        const json recording = get(port, "/api/recordings/" + id);
        EXPECT_EQ(recording["reverified"]["result"], id == changed ? "differs" : "same") << name;
        EXPECT_FALSE(recording["reverified"]["by"].get<std::string>().empty());
    }
    EXPECT_NE(
        http_exchange(port, get_request("/metrics")).body.find("\nzemvo_recordings_differing 1\n"),
        std::string::npos);
    // The table is the operator's to change: the kept score stays until then.
    EXPECT_EQ(get(port, "/api/recordings/" + changed)["games"][1]["score"], 340);
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, Archive, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zemvo::testing
