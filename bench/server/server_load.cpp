// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo-server under load, on 127.0.0.1 only: real recordings (the recorded games played by
// zemvo --record, each sent as many games, its end clock moved on) submitted by clients
// each bound to an address of its own in 127.0.0.0/8, so the per-address limit stays on,
// while readers ask for the table at a steady rate. Says the read latency's p50 and p99,
// the games verified a second and a second of processor time, and checks that every
// submission was accepted and verified once, none lost or doubled.
//
//   zemvo_server_load --server BIN --zemvo BIN --games DIR [--submissions 500]
//                     [--clients 50] [--reads-per-second 1000] [--seconds 30] [--workers 4]
//                     [--db postgresql://...] [--attack idle|uploads|cheap] [--nofile N]
//
// Without --db the server runs on an SQLite file of its own; --db names an empty PostgreSQL
// database (looked at with psql).
//
// --attack KIND runs an attack from addresses of 127.0.2.0/24 for the whole run, and a probe
// client on 127.0.0.2 sends a game of its own each second and waits for its verdict:
//   idle     600 idle connections, each opened again when the server closes it (give the
//            server a low file limit with --nofile 256)
//   uploads  50 uploads of 16 MiB at once, their bodies sent slowly
//   cheap    60 files of a few bytes from one address, each a wait for a key near the
//            clock bound, the first second of the run
// Then the readers' latency is the normal client's under the attack, the probe's the time
// a real game waits for its verdict; the server's memory peak (VmHWM) and the replay time
// of a cheap file are said as well.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Drives one server process through a full run and judges the outcome from outside it. main
// records the games, starts the server on a port of the system's choosing, then runs reader and
// submitter threads against it at once, each request going through exchange on a fresh connection.
// The threads share atomic counters and one mutex. Progress comes from polling the metrics text.
// The final counts are read from the log and the database once the server has exited, so the order
// poll, join readers, last metrics, stop, query matters.
extern char** environ;

namespace {

// The recording as another game: the same keys, its end `later` units further on. A game
// counts once on the server, whatever its comments and header say, so each submission of a
// load is a game of its own.
std::string another_game(const std::string& recording, int later) {
    const std::size_t at = recording.find("\n# end ") + 7;
    const std::size_t end = recording.find('\n', at);
    const std::uint64_t clock = std::stoull(recording.substr(at, end - at));
    return recording.substr(0, at) + std::to_string(clock + static_cast<std::uint64_t>(later)) +
           recording.substr(end);
}

using Clock = std::chrono::steady_clock;

// Reads to the end of the stream rather than asking for a size first, which also suits /proc
// files, as those report a size of zero. A file that cannot be opened gives an empty string, and
// the callers treat that as nothing there yet.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A status of 0 means no complete HTTP header came back: the socket, bind or connect failed, or
// the reply ended early. It matches neither 200 nor 202, so callers count it as an error without a
// separate flag.
struct Answer {
    int status = 0;
    std::string body;
};

// Makes one request on a connection of its own, from the given source address, and reads until the
// server closes. The request must therefore carry "Connection: close", as get and post do; on a
// kept-open connection each call would sit out the 20 second poll.
Answer exchange(unsigned short port, const std::string& bytes, const std::string& source) {
    Answer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return answer;
    }
    // The port stays zero from the braces, so the bind fixes the source address and leaves the
    // kernel to pick a free port. That lets one client address be used for many connections.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return answer;
    }
    // send may take fewer bytes than offered, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a connection closed by the server into an error return here; without it
    // SIGPIPE would end the whole load run.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string in;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 20 seconds limit each wait for more bytes, not the whole exchange. After a timeout,
        // whatever has arrived is still parsed below.
        if (::poll(&p, 1, 20000) <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        in.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = in.find("\r\n\r\n");
    if (in.rfind("HTTP/1.1 ", 0) == 0 && end != std::string::npos) {
        // "HTTP/1.1 " is 9 characters, so the three after it are the status code: "HTTP/1.1 202
        // Accepted" gives 202. The body starts 4 characters past the blank line's position, after
        // its two line ends.
        answer.status = std::stoi(in.substr(9, 3));
        answer.body = in.substr(end + 4);
    }
    return answer;
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Content-Length counts the body's bytes, which std::string::size gives directly. The server needs
// it to know where the recording ends, since the client keeps its side of the connection open
// while it waits for the answer.
std::string post(const std::string& body) {
    return "POST /api/recordings HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Finds the value of a metric written as "name value" on a line. The space added to the name stops
// a longer name with the same beginning from matching. A missing metric, or the empty text of a
// failed exchange, gives -1, which no count or queue length can be.
double metric(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + " ", 0) == 0) {
            return std::stod(line.substr(name.size() + 1));
        }
    }
    return -1;
}

// A statement's first value through psql, run directly (no shell).
std::string psql(const std::string& url, const std::string& sql) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its answer into the pipe in place of standard output, and its error text is
    // dropped. A failing statement thus comes back as an empty string, not as a message that could
    // be taken for a value.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> text{"psql", "-X", "-A", "-t", "-q", "-d", url, "-c", sql};
    // argv holds pointers into the strings of text, so text must stay alive and unchanged until
    // the spawn. The list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    argv.reserve(text.size() + 1);
    for (std::string& a : text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "psql", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // The parent's write end had to be closed first, or read would never see the end of the
    // output. Reading comes before waitpid because a child blocked on a full pipe would not exit.
    std::string out;
    char buffer[4096];
    for (ssize_t n = 0; started && (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    if (started) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

// Picks the database by the start of its name: a "postgres..." URL goes to psql, and anything else
// is opened as an SQLite file path, without the "sqlite:" prefix the server is given. Either way a
// failure gives an empty string, which equals no expected count.
std::string query(const std::string& db, const std::string& sql) {
    if (db.rfind("postgres", 0) == 0) {
        return psql(db, sql);
    }
    sqlite3* handle = nullptr;
    std::string out;
    // Read-only mode keeps a wrong path from creating an empty database. The handle is closed even
    // when opening fails, since SQLite usually hands one out in that case too.
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // The text belongs to the statement and is gone after sqlite3_finalize, so it is
            // copied into out first. An SQL NULL comes as a null pointer and becomes an empty
            // string.
            const auto* text = sqlite3_column_text(statement, 0);
            out = text == nullptr ? "" : reinterpret_cast<const char*>(text);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return out;
}

// The server's processor time so far, in seconds (user and system, all threads).
double process_cpu_seconds(pid_t pid) {
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    std::vector<std::string> fields;
    while (in >> field) {
        fields.push_back(field);
    }
    if (fields.size() < 15) {
        return 0;
    }
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // Counted from zero, fields 13 and 14 are the user and system time in clock ticks. Splitting
    // at white space keeps these positions as long as the program's name, the second field, has no
    // space in it. The process must not have been reaped yet, or the file is gone and the result
    // is 0.
    return (std::stod(fields[13]) + std::stod(fields[14])) / ticks;
}

// Takes the nearest rank, with no interpolation: for 100 values, p 0.99 gives 0.99 * 99 = 98.01,
// so index 98 of the sorted list. The vector is passed by value, so sorting leaves the caller's
// order alone. No values give 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at =
        static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[std::min(at, values.size() - 1)];
}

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

void attack_idle(unsigned short port, const std::atomic<bool>& stop) {
    const auto source = [](std::size_t i) { return "127.0.2." + std::to_string(1 + i % 30); };
    std::vector<pollfd> fds;
    for (std::size_t i = 0; i < 600; ++i) {
        fds.push_back({connect_from(port, source(i)), POLLIN, 0});
    }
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
            fds[i].fd = connect_from(port, source(i));
            fds[i].revents = 0;
        }
    }
    for (const pollfd& p : fds) {
        ::close(p.fd);
    }
}

// Each upload refused or done is sent again, so that fifty are always under way.
void attack_uploads(unsigned short port, const std::atomic<bool>& stop, std::atomic<int>& refused) {
    constexpr std::size_t body_bytes = std::size_t{16} << 20;
    const std::string header =
        "POST /api/recordings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
        "Content-Length: " +
        std::to_string(body_bytes) + "\r\n\r\n";
    const std::string piece(256 << 10, '#');
    struct Upload {
        int fd = -1;
        std::size_t sent = 0;
    };
    std::vector<Upload> uploads(50);
    const auto open = [&](Upload& upload, std::size_t i) {
        ::close(upload.fd);
        upload.fd = connect_from(port, "127.0.2." + std::to_string(10 + i % 5));
        upload.sent = 0;
        ::send(upload.fd, header.data(), header.size(), MSG_NOSIGNAL);
    };
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        open(uploads[i], i);
    }
    while (!stop) {
        for (std::size_t i = 0; i < uploads.size(); ++i) {
            Upload& upload = uploads[i];
            char buffer[4096];
            const ssize_t got = ::recv(upload.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                (got > 0 && std::string(buffer, static_cast<std::size_t>(got)).find(" 503 ") !=
                                std::string::npos)) {
                refused += got > 0 ? 1 : 0;
                open(upload, i);
                continue;
            }
            if (upload.sent < body_bytes) {
                const ssize_t n = ::send(upload.fd, piece.data(),
                                         std::min(piece.size(), body_bytes - upload.sent),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                upload.sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const Upload& upload : uploads) {
        ::close(upload.fd);
    }
}

void attack_cheap(unsigned short port, const std::string& clock) {
    for (int i = 0; i < 60; ++i) {
        exchange(port, post("block none\n# cheap " + std::to_string(i) + "\n" + clock + " 39\n"),
                 "127.0.2.1");
    }
}

// The peak of the server's resident memory, in MiB.
double peak_mib(pid_t pid) {
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args{{"--submissions", "500"},
                                            {"--clients", "50"},
                                            {"--reads-per-second", "1000"},
                                            {"--seconds", "30"},
                                            {"--workers", "4"}};
    for (int i = 1; i + 1 < argc; i += 2) {
        args[argv[i]] = argv[i + 1];
    }
    for (const char* needed : {"--server", "--zemvo", "--games"}) {
        if (args.count(needed) == 0) {
            std::cerr << "usage: zemvo_server_load --server BIN --zemvo BIN --games DIR "
                         "[--submissions N] [--clients N] [--reads-per-second N] "
                         "[--seconds N] [--workers N] [--db URL] [--attack idle|uploads|cheap] "
                         "[--nofile N]\n";
            return 2;
        }
    }
    const int submissions = std::stoi(args["--submissions"]);
    const int clients = std::stoi(args["--clients"]);
    const int rate = std::stoi(args["--reads-per-second"]);
    const int seconds = std::stoi(args["--seconds"]);
    const int workers = std::stoi(args["--workers"]);

    char pattern[] = "/tmp/zemvo-load-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    // The recordings: each recorded game played past its last stop clock by zemvo itself.
    std::vector<std::string> games;
    {
        std::istringstream list(read_text(args["--games"] + "/games.txt"));
        std::string line;
        while (std::getline(list, line)) {
            std::istringstream words(line);
            std::string name;
            std::string moment;
            if (!(words >> name >> moment) || name[0] == '#') {
                continue;
            }
            std::uint64_t until = 0;
            for (std::uint64_t clock = 0; words >> clock;) {
                until = std::max(until, clock);
            }
            std::string out = folder;
            out.append("/").append(name).append(".rec");
            std::string command = args["--zemvo"];
            command += " --headless --input " + args["--games"];
            command += "/" + name + ".txt --until " + std::to_string(until);
            command += " --record " + out + " >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) {
                std::cerr << "zemvo could not record " << name << '\n';
                return 1;
            }
            games.push_back(read_text(out));
        }
    }
    std::vector<std::string> bodies;
    bodies.reserve(static_cast<std::size_t>(std::max(submissions, 0)));
    for (int i = 0; i < submissions; ++i) {
        bodies.push_back(another_game(games[static_cast<std::size_t>(i) % games.size()], i + 1));
    }

    const std::string db = args.count("--db") != 0 ? args["--db"] : folder + "/scores.sqlite";
    if (args.count("--db") != 0) {
        const std::string rows = query(db, "SELECT count(*) FROM recordings");
        if (!rows.empty() && rows != "0" && rows.find("does not exist") == std::string::npos) {
            std::cerr << "--db: the database holds " << rows << " recordings; give an empty one\n";
            return 2;
        }
    }
    const std::string log = folder + "/server.log";
    const std::string attack = args.count("--attack") != 0 ? args["--attack"] : "";
    if (!attack.empty() && attack != "idle" && attack != "uploads" && attack != "cheap") {
        std::cerr << "--attack wants idle, uploads or cheap, not \"" << attack << "\"\n";
        return 2;
    }
    std::vector<std::string> server_args;
    if (args.count("--nofile") != 0) {
        server_args = {"prlimit", "--nofile=" + args["--nofile"] + ":" + args["--nofile"], "--"};
    }
    server_args.insert(server_args.end(), {args["--server"], "--listen", "127.0.0.1:0", "--db",
                                           args.count("--db") != 0 ? db : "sqlite:" + db,
                                           "--workers", std::to_string(workers), "--threads", "8"});
    if (::geteuid() == 0) {
        server_args.emplace_back("--allow-root");
    }
    std::vector<char*> argv_server;
    argv_server.reserve(server_args.size() + 1);
    for (std::string& a : server_args) {
        argv_server.push_back(a.data());
    }
    argv_server.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv_server[0], &actions, nullptr, argv_server.data(), environ) != 0) {
        std::cerr << "cannot start " << server_args[0] << '\n';
        return 1;
    }
    unsigned short port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const std::string text = read_text(log);
        const std::size_t at = text.find("listening on 127.0.0.1:");
        if (at != std::string::npos) {
            port = static_cast<unsigned short>(std::stoi(text.substr(at + 23)));
        }
    }
    if (port == 0) {
        std::cerr << "the server did not start:\n" << read_text(log);
        ::kill(pid, SIGKILL);
        return 1;
    }

    const auto start = Clock::now();
    const double cpu_at_start = process_cpu_seconds(pid);
    // The attack, and the probe: a game of its own each second, timed to its verdict.
    std::atomic<bool> attack_stop{false};
    std::atomic<int> uploads_refused{0};
    std::thread attacker;
    if (attack == "idle") {
        attacker = std::thread([&] { attack_idle(port, attack_stop); });
    } else if (attack == "uploads") {
        attacker = std::thread([&] { attack_uploads(port, attack_stop, uploads_refused); });
    } else if (attack == "cheap") {
        // Just under the server's default clock bound, as an attacker would choose it.
        attacker = std::thread([&] { attack_cheap(port, "9999999999"); });
    }
    std::vector<double> probe_s;
    std::atomic<int> probe_failures{0};
    std::thread probe;
    if (!attack.empty()) {
        probe = std::thread([&] {
            const std::string& game = games.front();
            for (int i = 0; Clock::now() < start + std::chrono::seconds(seconds); ++i) {
                const auto sent = Clock::now();
                // Games of their own: none is the same game as a submission's.
                const Answer answer =
                    exchange(port, post(another_game(game, 1'000'000 + i)), "127.0.0.2");
                const std::size_t at = answer.body.find("\"id\":\"");
                if (answer.status != 202 || at == std::string::npos) {
                    ++probe_failures;
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    continue;
                }
                const std::string target = "/api/recordings/" + answer.body.substr(at + 6, 24);
                for (;;) {
                    const Answer state = exchange(port, get(target), "127.0.0.2");
                    if (state.body.find("\"state\":\"queued\"") == std::string::npos &&
                        state.status == 200) {
                        break;
                    }
                    if (Clock::now() - sent > std::chrono::minutes(5)) {
                        ++probe_failures;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                probe_s.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
                std::this_thread::sleep_until(sent + std::chrono::seconds(1));
            }
        });
    }

    // Readers: an open loop, read k due at start + k / rate, whatever the answers take.
    const auto read_end = start + std::chrono::seconds(seconds);
    std::atomic<long> next_read{0};
    std::mutex mutex;
    std::vector<double> latencies_ms;
    std::atomic<int> read_errors{0};
    std::vector<std::thread> readers;
    readers.reserve(64);
    for (int r = 0; r < 64; ++r) {
        readers.emplace_back([&, r] {
            std::vector<double> mine;
            const std::string source = "127.0.1." + std::to_string(1 + r);
            for (;;) {
                const long k = next_read++;
                const auto due = start + std::chrono::microseconds(k * 1000000L / rate);
                if (due >= read_end) {
                    break;
                }
                std::this_thread::sleep_until(due);
                const bool page = k % 10 == 9;
                const auto sent = Clock::now();
                const Answer answer =
                    exchange(port, get(page ? "/" : "/api/scores?limit=10&unit=25"), source);
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                if (answer.status != 200) {
                    ++read_errors;
                }
            }
            std::lock_guard lock(mutex);
            latencies_ms.insert(latencies_ms.end(), mine.begin(), mine.end());
        });
    }

    // Submitters: each client its own address, its share of the recordings.
    const double cpu_before = process_cpu_seconds(pid);
    const auto submit_start = Clock::now();
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    std::set<std::string> ids;
    std::vector<std::thread> senders;
    senders.reserve(static_cast<std::size_t>(clients));
    for (int c = 0; c < clients; ++c) {
        senders.emplace_back([&, c] {
            const std::string source = "127.0.0." + std::to_string(10 + c);
            for (int i = c; i < submissions; i += clients) {
                const Answer answer =
                    exchange(port, post(bodies[static_cast<std::size_t>(i)]), source);
                if (answer.status == 202) {
                    ++accepted;
                    const std::size_t at = answer.body.find("\"id\":\"");
                    std::lock_guard lock(mutex);
                    ids.insert(answer.body.substr(at + 6, 24));
                } else {
                    ++refused;
                    std::lock_guard lock(mutex);
                    std::cerr << "submission " << i << ": status " << answer.status << ' '
                              << answer.body;
                }
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    // Verified when the queue is empty and every recording has its verdict.
    double verified_s = 0;
    for (;;) {
        const std::string metrics = exchange(port, get("/metrics"), "127.0.0.2").body;
        const double done = metric(metrics, "zemvo_recordings_verified_total") +
                            metric(metrics, "zemvo_recordings_rejected_total");
        if (metric(metrics, "zemvo_queue_length") == 0 && done >= accepted) {
            verified_s = std::chrono::duration<double>(Clock::now() - submit_start).count();
            break;
        }
        if (Clock::now() - submit_start > std::chrono::minutes(10)) {
            std::cerr << "the queue did not empty in 10 minutes\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double cpu_used = process_cpu_seconds(pid) - cpu_before;
    for (auto& reader : readers) {
        reader.join();
    }
    attack_stop = true;
    if (attacker.joinable()) {
        attacker.join();
    }
    if (probe.joinable()) {
        probe.join();
    }
    const double memory_peak_mib = peak_mib(pid);
    const double run_s = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu_share = (process_cpu_seconds(pid) - cpu_at_start) / run_s;
    const std::string metrics = exchange(port, get("/metrics"), "127.0.0.2").body;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);

    const std::string server_log = read_text(log);
    std::size_t verified_lines = 0;
    for (std::size_t at = server_log.find(" verified: "); at != std::string::npos;
         at = server_log.find(" verified: ", at + 1)) {
        ++verified_lines;
    }
    const std::string stored = query(db, "SELECT count(*) FROM recordings");
    // The load's own submissions, not the attacker's or the probe's.
    const std::string verified =
        query(db,
              "SELECT count(*) FROM recordings WHERE state = 'verified' AND source LIKE "
              "'127.0.0.%' AND source != '127.0.0.2'");
    // A cheap file's replay: the longest of the attacker's, from its log line.
    double cheap_s = 0;
    std::string cheap_clock;
    for (std::size_t at = server_log.find("best 0, clock "); at != std::string::npos;
         at = server_log.find("best 0, clock ", at + 1)) {
        std::istringstream line(server_log.substr(at + 14, 64));
        std::string clock;
        double replay = 0;
        if (line >> clock && clock.size() > 9 && line >> replay && replay > cheap_s) {
            cheap_s = replay;
            cheap_clock = clock.substr(0, clock.find(','));
        }
    }
    const std::string entries = query(db, "SELECT count(*) FROM entries");
    const std::string doubled =
        query(db,
              "SELECT count(*) FROM (SELECT recording_id, game, player FROM entries GROUP BY "
              "recording_id, game, player HAVING count(*) > 1) AS doubled");
    const double games_verified = metric(metrics, "zemvo_games_verified_total");
    const double replay_cpu = metric(metrics, "zemvo_verification_seconds_sum");

    std::cout.setf(std::ios::fixed);
    std::cout.precision(2);
    std::cout << "database: " << (args.count("--db") != 0 ? "PostgreSQL" : "SQLite") << '\n';
    std::cout << "submissions: " << accepted << " accepted of " << submissions << " from "
              << clients << " addresses, " << refused << " refused\n"
              << "stored " << stored << ", verified " << verified << " (log lines "
              << verified_lines << "), entries " << entries << ", doubled entries " << doubled
              << "\n"
              << "reads: " << latencies_ms.size() << " in " << seconds << " s ("
              << static_cast<double>(latencies_ms.size()) / seconds << "/s), " << read_errors
              << " errors, p50 " << percentile(latencies_ms, 0.5) << " ms, p99 "
              << percentile(latencies_ms, 0.99) << " ms\n"
              << "verification: " << games_verified << " games of " << accepted << " recordings in "
              << verified_s << " s from the first submission (" << games_verified / verified_s
              << " games/s with " << workers << " workers beside the readers); "
              << games_verified / replay_cpu << " games per second of one core's replay time ("
              << replay_cpu << " s of replays), " << games_verified / cpu_used
              << " per second of the whole server's processor time (" << cpu_used << " s)\n";
    std::cout << "server memory peak: " << memory_peak_mib << " MiB (VmHWM); processor "
              << cpu_share * 100.0 << "% of a core over the " << run_s << " s run\n";
    if (!attack.empty()) {
        std::cout << "attack " << attack << ": probe games " << probe_s.size()
                  << ", from submission to verdict p50 " << percentile(probe_s, 0.5) << " s, max "
                  << percentile(probe_s, 1.0) << " s, " << probe_failures << " not taken or lost\n";
        if (attack == "uploads") {
            std::cout << "uploads refused with 503 before their body: " << uploads_refused << '\n';
        }
        if (attack == "cheap") {
            std::cout << "a cheap file: " << cheap_s << " s of replay to clock " << cheap_clock
                      << '\n';
        }
    }
    std::filesystem::remove_all(folder);
    // The attacker's recordings and the probe's have log lines of their own.
    const bool good =
        accepted == submissions && refused == 0 && read_errors == 0 &&
        verified == std::to_string(submissions) &&
        (!attack.empty() || verified_lines == static_cast<std::size_t>(submissions)) &&
        doubled == "0" && probe_failures == 0;
    std::cout << (good ? "no error, every game verified once, none lost or doubled\n"
                       : "FAILED: see above\n");
    return good ? 0 : 1;
}
