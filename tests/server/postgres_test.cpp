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

// The same real game under a different first comment: another file, the same keys.
// Another file of the same game of two players (ADAM 321, LISA 339).
std::string copy_of_game(int copy) {
    static const std::string game = two_players_recording();
    return copy_of(game, copy);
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
                                                post_request(copy_of_game(copy)));
        ASSERT_EQ(answer.status, 202) << answer.body;
        ids.insert(json::parse(answer.body)["id"].get<std::string>());
    }
    // The same file through the other server is the same submission.
    const HttpAnswer again = http_exchange(second_port, post_request(copy_of_game(0)));
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(ids.count(json::parse(again.body)["id"].get<std::string>()), 1U);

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
        ASSERT_EQ(http_exchange(port, post_request(copy_of_game(copy))).status, 202);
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

TEST_F(ServerOnPostgres, ReconnectsAfterTheDatabaseRestartsUnderLoad) {
    auto serving = server("serving.log", {"--workers", "2"});
    const unsigned short port = serving->wait_listening();
    ASSERT_NE(port, 0) << serving->log();

    std::atomic<bool> going{true};
    std::atomic<int> refused_unavailable{0};
    std::atomic<int> other_failures{0};
    std::set<std::string> accepted;
    std::mutex mutex;
    std::thread sender([&] {
        for (int copy = 0; going; ++copy) {
            const HttpAnswer answer = http_exchange(port, post_request(copy_of_game(copy)));
            if (answer.status == 202) {
                std::lock_guard lock(mutex);
                accepted.insert(json::parse(answer.body)["id"].get<std::string>());
            } else if (answer.status == 503 && answer.headers.count("retry-after") == 1) {
                ++refused_unavailable;
            } else {
                ++other_failures;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto accepted_count = [&] {
        std::lock_guard lock(mutex);
        return accepted.size();
    };
    ASSERT_TRUE(eventually([&] { return accepted_count() >= 3; }, 10))
        << "no game was accepted before the restart\n"
        << serving->log();
    ASSERT_TRUE(cluster_->stop());
    EXPECT_TRUE(
        eventually([&] { return http_exchange(port, get_request("/healthz")).status == 503; }, 10))
        << "the server never told the database was gone";
    ASSERT_TRUE(cluster_->start());
    EXPECT_TRUE(
        eventually([&] { return http_exchange(port, get_request("/healthz")).status == 200; }));
    // Games are taken again once the database is back.
    const std::size_t before_back = accepted_count();
    EXPECT_TRUE(eventually([&] { return accepted_count() >= before_back + 3; }, 10))
        << "no game was accepted after the restart\n"
        << serving->log();
    going = false;
    sender.join();

    EXPECT_GT(refused_unavailable.load(), 0) << "the restart was never seen";
    EXPECT_EQ(other_failures.load(), 0) << serving->log();
    ASSERT_FALSE(accepted.empty());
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
