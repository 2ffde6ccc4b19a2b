// SPDX-License-Identifier: GPL-2.0-or-later
// The server on a real PostgreSQL that the test starts itself: several processes sharing
// one database and its work queue, and a database restarted under the server's feet.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "server/postgres_cluster.hpp"
#include "server/recordings.hpp"
#include "server/server_process.hpp"

namespace zemvo::testing {
namespace {

using json = nlohmann::json;

// A game of its own for each number, with the results of the game of two players (ADAM
// 321, LISA 339).
std::string game_number(int number) {
    static const std::string game = two_players_recording();
    return variant_of(game, number);
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class ServerOnPostgres : public ::testing::Test {
protected:
    void SetUp() override {
        if (postgres_bin().empty()) {
            if (under_ci()) {
                FAIL() << "PostgreSQL is missing, and under CI its tests must run";
            }
            GTEST_SKIP() << "PostgreSQL is missing: the tests on it are skipped "
                            "(tools/install-deps installs Debian's postgresql)";
        }
        cluster_ = std::make_unique<PostgresCluster>();
        ASSERT_TRUE(cluster_->problem.empty()) << cluster_->problem;
    }

    std::unique_ptr<ServerProcess> server(const std::string& log,
                                          std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"--allow-root",
                                           "--db",
                                           cluster_->url(),
                                           "--listen",
                                           "127.0.0.1:0",
                                           "--submissions-per-minute",
                                           "0",
                                           "--max-queued-per-address",
                                           "0"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return std::make_unique<ServerProcess>(arguments, folder_.path(log));
    }

    ScratchFolder folder_;
    std::unique_ptr<PostgresCluster> cluster_;
};

TEST_F(ServerOnPostgres, TwoServersAndAWorkerProcessVerifyEachGameOnce) {
    auto first = server("first.log", {"--workers", "1"});
    auto second = server("second.log", {"--workers", "0"});
    const unsigned short first_port = first->wait_listening();
    const unsigned short second_port = second->wait_listening();
    ASSERT_NE(first_port, 0) << first->log();
    ASSERT_NE(second_port, 0) << second->log();
    auto worker = server("worker.log", {"--workers-only", "--workers", "2"});

    constexpr int copies = 30;
    std::set<std::string> ids;
    for (int copy = 0; copy < copies; ++copy) {
        const HttpAnswer answer = http_exchange(copy % 2 == 0 ? first_port : second_port,
                                                post_request(game_number(copy)));
        ASSERT_EQ(answer.status, 202) << answer.body;
        ids.insert(json::parse(answer.body)["id"].get<std::string>());
    }
    // The same file through the other server is the same submission, and so is a copy.
    for (const std::string& file : {game_number(0), copy_of(game_number(0), 1)}) {
        const HttpAnswer again = http_exchange(second_port, post_request(file));
        EXPECT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(ids.count(json::parse(again.body)["id"].get<std::string>()), 1U);
    }

    ASSERT_TRUE(eventually(
        [&] {
            return cluster_->psql("SELECT count(*) FROM recordings WHERE state = 'queued'") == "0";
        },
        60));
    EXPECT_EQ(cluster_->psql("SELECT count(*) FROM recordings WHERE state = 'verified'"),
              std::to_string(copies));
    EXPECT_EQ(cluster_->psql("SELECT count(*) FROM entries"), std::to_string(2 * copies));
    // Each verified once, by whichever process took it.
    const std::string logs = first->log() + second->log() + worker->log();
    EXPECT_EQ(count_of(logs, " verified: 1 game"), static_cast<std::size_t>(copies)) << logs;
    EXPECT_GT(count_of(worker->log(), " verified: "), 0U) << "the worker process took none";

    const json table =
        json::parse(http_exchange(second_port, get_request("/api/scores?limit=3&unit=25")).body);
    ASSERT_EQ(table["scores"].size(), 3U) << table.dump();
    EXPECT_EQ(table["scores"][0]["score"], 339);
    EXPECT_EQ(table["scores"][0]["name"], "LISA");
}

// A worker process killed with SIGKILL while it verifies: the game it held goes back to the
// queue with its transaction, and the next worker process verifies it; none is lost, none
// is entered twice.
TEST_F(ServerOnPostgres, AWorkerProcessKilledMidReplayLosesAndDoublesNothing) {
    auto serving = server("serving.log", {"--workers", "0"});
    const unsigned short port = serving->wait_listening();
    ASSERT_NE(port, 0) << serving->log();
    constexpr int copies = 40;
    for (int copy = 0; copy < copies; ++copy) {
        ASSERT_EQ(http_exchange(port, post_request(game_number(copy))).status, 202);
    }
    auto first = server("first-worker.log", {"--workers-only", "--workers", "2"});
    ASSERT_TRUE(eventually([&] { return count_of(first->log(), " verified: ") >= 5; }));
    first->stop(SIGKILL);
    const std::size_t by_first = count_of(first->log(), " verified: ");
    ASSERT_LT(by_first, static_cast<std::size_t>(copies)) << "the kill came too late";
    auto second = server("second-worker.log", {"--workers-only", "--workers", "2"});
    ASSERT_TRUE(eventually(
        [&] {
            return cluster_->psql("SELECT count(*) FROM recordings WHERE state = 'queued'") == "0";
        },
        60));
    // None verified twice: a game the killed process committed but had not yet logged is
    // counted by neither log, so the sum may fall short, never over.
    EXPECT_LE(by_first + count_of(second->log(), " verified: "), static_cast<std::size_t>(copies));
    EXPECT_GT(count_of(second->log(), " verified: "), 0U);
    EXPECT_EQ(cluster_->psql("SELECT count(*) FROM recordings WHERE state = 'verified'"),
              std::to_string(copies));
    EXPECT_EQ(cluster_->psql("SELECT count(*) FROM entries"), std::to_string(2 * copies));
}

// The database stopped (a restart for maintenance) under a steady stream of submissions:
// while it is down every request that needs it is answered 503 with Retry-After, never
// 500; once it is back the server answers again by itself, and every game it accepted is
// there, verified once.
TEST_F(ServerOnPostgres, ADatabaseRestartIs503WithRetryAfterAndLosesNothing) {
    auto serving = server("serving.log", {"--workers", "2"});
    const unsigned short port = serving->wait_listening();
    ASSERT_NE(port, 0) << serving->log();

    std::atomic<bool> going{true};
    std::atomic<int> refused_unavailable{0};
    std::mutex mutex;
    std::vector<std::string> failures;  // any answer but 202, or 503 with Retry-After
    std::set<std::string> accepted;
    const auto accepted_count = [&] {
        std::lock_guard lock(mutex);
        return accepted.size();
    };
    std::thread sender([&] {
        for (int game = 0; going; ++game) {
            const HttpAnswer answer = http_exchange(port, post_request(game_number(game)));
            std::lock_guard lock(mutex);
            if (answer.status == 202) {
                accepted.insert(json::parse(answer.body)["id"].get<std::string>());
            } else if (answer.status == 503 && answer.headers.count("retry-after") == 1) {
                ++refused_unavailable;
            } else {
                failures.push_back(std::to_string(answer.status) + " " + answer.body);
            }
        }
    });
    ASSERT_TRUE(eventually([&] { return accepted_count() >= 5; })) << serving->log();
    ASSERT_TRUE(cluster_->stop());
    std::string id;
    {
        std::lock_guard lock(mutex);
        id = *accepted.begin();
    }
    for (const std::string& target :
         {std::string("/healthz"), std::string("/"), std::string("/api/scores"),
          "/api/recordings/" + id, "/api/recordings/" + id + "/file"}) {
        SCOPED_TRACE(target);
        const HttpAnswer answer = http_exchange(port, get_request(target));
        EXPECT_EQ(answer.status, 503) << answer.body;
        EXPECT_EQ(answer.headers.count("retry-after"), 1U);
    }
    ASSERT_TRUE(eventually([&] { return refused_unavailable.load() > 0; }))
        << "no submission was refused while the database was down";
    // The process's own figures are still there for the operator, the database's are not.
    const HttpAnswer metrics = http_exchange(port, get_request("/metrics"));
    EXPECT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.body.find("\nzemvo_database_up 0\n"), std::string::npos) << metrics.body;
    EXPECT_EQ(metrics.body.find("\nzemvo_queue_length "), std::string::npos) << metrics.body;
    ASSERT_TRUE(cluster_->start());
    EXPECT_TRUE(
        eventually([&] { return http_exchange(port, get_request("/healthz")).status == 200; }));
    const std::size_t at_restart = accepted_count();
    EXPECT_TRUE(eventually([&] { return accepted_count() >= at_restart + 5; }))
        << "no submission was accepted after the restart";
    going = false;
    sender.join();

    EXPECT_TRUE(failures.empty()) << failures.front() << "\n" << serving->log();
    ASSERT_TRUE(eventually(
        [&] {
            return cluster_->psql("SELECT count(*) FROM recordings WHERE state = 'queued'") == "0";
        },
        60));
    // Every submission the server accepted is there, verified, with its two entries.
    EXPECT_EQ(cluster_->psql("SELECT count(*) FROM recordings WHERE state = 'verified'"),
              std::to_string(accepted.size()));
    EXPECT_EQ(cluster_->psql("SELECT count(*) FROM entries"), std::to_string(2 * accepted.size()));
}

}  // namespace
}  // namespace zemvo::testing
