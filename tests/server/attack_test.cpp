// SPDX-License-Identifier: GPL-2.0-or-later
// The server under the attacks a cheap client can mount, on 127.0.0.1 with a real SQLite
// file (and a real PostgreSQL where the database takes part): each row an attack, kept up while a
// normal client on 127.0.0.2 asks for the table page and sends a real game, which must be answered
// and verified while the attack goes on (the attackers' own connections outlast the test, so
// waiting for them to time out is no way through). The deadlines leave room for a loaded machine of
// two cores.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "scratch_folder.hpp"
#include "server/postgres_cluster.hpp"
#include "server/recordings.hpp"
#include "server/server_process.hpp"

namespace zemvo::testing {
namespace {

using json = nlohmann::json;

// A connection from `source`, or -1.
int connect_from(unsigned short port, const std::string& source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What an attack leaves for its row to look at.
struct AttackLog {
    std::mutex mutex;
    std::vector<std::string> answers;  // the status lines and headers the attacker was sent
    int refused_before_body = 0;       // 503 with Retry-After while the body was still unsent
};

using AttackBody = std::function<void(unsigned short port, const std::atomic<bool>& stop,
                                      std::atomic<bool>& ready, AttackLog& log)>;

// Idle connections from 30 addresses, far past the server's file limit, each closed by the
// server opened again at once.
void idle_connections(unsigned short port, const std::atomic<bool>& stop, std::atomic<bool>& ready,
                      AttackLog&) {
    constexpr int count = 600;
    const auto source = [](int i) { return "127.0.1." + std::to_string(1 + i % 30); };
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i) {
        fds.push_back({connect_from(port, source(i)), POLLIN, 0});
    }
    ready = true;
    char buffer[4096];
    while (!stop) {
        ::poll(fds.data(), fds.size(), 50);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd >= 0 && fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd >= 0 && ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                continue;
            }
            ::close(fds[i].fd);
            fds[i].fd = connect_from(port, source(static_cast<int>(i)));
            fds[i].revents = 0;
        }
    }
    for (const pollfd& p : fds) {
        ::close(p.fd);
    }
}

// Fifty uploads of 16 MiB at once from five addresses, each body sent slowly, so that an
// unbounded server would hold them all.
void large_uploads(unsigned short port, const std::atomic<bool>& stop, std::atomic<bool>& ready,
                   AttackLog& log) {
    constexpr std::size_t body_bytes = std::size_t{16} << 20;
    const std::string header =
        "POST /api/recordings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
        "Content-Length: " +
        std::to_string(body_bytes) + "\r\n\r\n";
    const std::string piece(64 << 10, '#');
    struct Upload {
        int fd;
        std::size_t sent = 0;
        std::string in;
        bool answered = false;
    };
    std::vector<Upload> uploads;
    for (int i = 0; i < 50; ++i) {
        Upload upload{connect_from(port, "127.0.0." + std::to_string(10 + i % 5)), 0, {}, false};
        ::send(upload.fd, header.data(), header.size(), MSG_NOSIGNAL);
        uploads.push_back(upload);
    }
    while (!stop) {
        // In place once the server has chosen for each: refused, or its body being read.
        ready = std::all_of(uploads.begin(), uploads.end(), [](const Upload& upload) {
            return upload.answered || upload.sent > (std::size_t{1} << 20);
        });
        for (Upload& upload : uploads) {
            if (upload.fd < 0 || upload.answered) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::recv(upload.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                upload.in.append(buffer, static_cast<std::size_t>(got));
            }
            if (const std::size_t end = upload.in.find("\r\n\r\n"); end != std::string::npos) {
                upload.answered = true;
                std::lock_guard lock(log.mutex);
                log.answers.push_back(upload.in.substr(0, end));
                if (upload.in.rfind("HTTP/1.1 503", 0) == 0 &&
                    upload.in.find("\r\nRetry-After: ") < end && upload.sent < body_bytes) {
                    ++log.refused_before_body;
                }
                continue;
            }
            if (upload.sent < body_bytes) {
                const ssize_t n = ::send(upload.fd, piece.data(),
                                         std::min(piece.size(), body_bytes - upload.sent),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                upload.sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const Upload& upload : uploads) {
        ::close(upload.fd);
    }
}

// Sixty files of a few bytes from one address, each only a wait for a key at a clock near
// a bound: the server's bound today, and the bound it had before.
void cheap_costly_files(unsigned short port, const std::atomic<bool>&, std::atomic<bool>& ready,
                        AttackLog& log) {
    for (int i = 0; i < 60; ++i) {
        const std::string clock = i % 2 == 0 ? "9999999999" : "99999999999";
        const HttpAnswer answer = http_exchange(
            port, post_request("block none\n# " + std::to_string(i) + "\n" + clock + " 39\n"),
            "127.0.0.3");
        std::lock_guard lock(log.mutex);
        log.answers.push_back(std::to_string(answer.status) +
                              (answer.headers.count("retry-after") != 0 ? " Retry-After" : ""));
    }
    ready = true;
}

struct Attack {
    const char* what;
    std::vector<std::string> prefix;     // what the server is started under
    std::vector<std::string> arguments;  // beside the database and the address
    AttackBody body;
    std::function<void(AttackLog&)> check;  // what the attacker must have been told
    bool on_postgres = false;               // the queue's turns are the database's: on both
};

TEST(ServerUnderAttack, ANormalClientIsAnsweredAndVerifiedDuringEachAttack) {
    const std::vector<Attack> attacks{
        {"idle connections past the file limit",
         {"prlimit", "--nofile=256:256", "--"},
         {"--request-seconds", "120"},
         idle_connections,
         nullptr},
        {"fifty concurrent uploads of 16 MiB",
         {},
         {"--request-seconds", "120"},
         large_uploads,
         [](AttackLog& log) {
             // At most 112 MiB of large bodies at once, 32 MiB of one address: seven taken.
             std::lock_guard lock(log.mutex);
             EXPECT_GE(log.refused_before_body, 43)
                 << (log.answers.empty() ? std::string("no answer") : log.answers.front());
         }},
        {"sixty cheap costly recordings from one address",
         {},
         {},
         cheap_costly_files,
         [](AttackLog& log) {
             std::lock_guard lock(log.mutex);
             EXPECT_NE(std::find(log.answers.begin(), log.answers.end(), "429 Retry-After"),
                       log.answers.end())
                 << "the address was never told to wait";
         },
         true},
    };
    const std::string game = two_players_recording();
    int copy = 0;
    std::vector<std::pair<const Attack*, bool>> runs;
    for (const Attack& attack : attacks) {
        runs.emplace_back(&attack, false);
        if (attack.on_postgres && (!postgres_bin().empty() || under_ci())) {
            runs.emplace_back(&attack, true);
        }
    }
    for (const auto& [each, postgres] : runs) {
        const Attack& attack = *each;
        SCOPED_TRACE(std::string(attack.what) + (postgres ? " on PostgreSQL" : " on SQLite"));
        ScratchFolder folder;
        std::unique_ptr<PostgresCluster> cluster;
        if (postgres) {
            cluster = std::make_unique<PostgresCluster>();
            ASSERT_TRUE(cluster->problem.empty()) << cluster->problem;
        }
        std::vector<std::string> arguments{
            "--allow-root", "--db",
            postgres ? cluster->url() : "sqlite:" + folder.path("db.sqlite"), "--listen",
            "127.0.0.1:0"};
        arguments.insert(arguments.end(), attack.arguments.begin(), attack.arguments.end());
        ServerProcess server(arguments, folder.path("server.log"), attack.prefix);
        const unsigned short port = server.wait_listening();
        ASSERT_NE(port, 0) << server.log();

        std::atomic<bool> stop{false};
        std::atomic<bool> ready{false};
        AttackLog log;
        std::thread attacker([&] { attack.body(port, stop, ready, log); });
        EXPECT_TRUE(eventually([&] { return ready.load(); }, 60)) << "the attack never began";

        // The page, and a real game through to its verdict.
        HttpAnswer page;
        EXPECT_TRUE(eventually(
            [&] {
                page = http_exchange(port, get_request("/"), "127.0.0.2", std::chrono::seconds(5));
                return page.status == 200;
            },
            30))
            << "no table page during the attack (last status " << page.status << ")";
        HttpAnswer sent;
        EXPECT_TRUE(eventually(
            [&] {
                sent = http_exchange(port, post_request(copy_of(game, ++copy)), "127.0.0.2",
                                     std::chrono::seconds(5));
                return sent.status == 202;
            },
            30))
            << "the game was not taken during the attack (last status " << sent.status << " "
            << sent.body << ")";
        const json accepted = json::parse(sent.body, nullptr, false);
        std::string state;
        if (accepted.contains("id")) {
            const std::string target = "/api/recordings/" + accepted["id"].get<std::string>();
            EXPECT_TRUE(eventually(
                [&] {
                    const json recording =
                        json::parse(http_exchange(port, get_request(target), "127.0.0.2",
                                                  std::chrono::seconds(5))
                                        .body,
                                    nullptr, false);
                    state = recording.is_object() ? recording.value("state", "") : "";
                    return state == "verified";
                },
                60))
                << "the game was not verified during the attack (state \"" << state << "\")";
        }
        stop = true;
        attacker.join();
        if (attack.check) {
            attack.check(log);
        }
        EXPECT_FALSE(server.exited()) << server.log();
    }
}

}  // namespace
}  // namespace zemvo::testing
