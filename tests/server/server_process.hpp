// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo-server run as a child process on 127.0.0.1 (on a port the system picks), and a
// plain HTTP client over a socket, able to send any bytes at all, for the tests that look
// at the server from outside as a client does.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zemvo::testing {

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct HttpAnswer {
    int status = 0;                              // 0: no answer (the connection closed without one)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// Sends `bytes` as they are and reads until the server closes. `source` binds the client's
// end to that address of 127.0.0.0/8, so that each looks like a client of its own.
inline HttpAnswer http_exchange(unsigned short port, const std::string& bytes,
                                const std::string& source = "",
                                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    if (!source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot bind to " + source);
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    // What the server answers is read while the request is still going out, as a browser
    // does: an answer to a body refused half-way must not wait behind the rest of it.
    std::string in;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    std::size_t sent = 0;
    while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 100) < 0) {
            break;
        }
        if ((p.revents & POLLIN) != 0) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            in.append(buffer, static_cast<std::size_t>(got));
        }
        if ((p.revents & POLLOUT) != 0) {
            const ssize_t n =
                ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                break;  // the server may stop reading a body it refuses
            }
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            }
        }
        if ((p.revents & (POLLERR | POLLHUP)) != 0) {
            break;
        }
    }
    ::shutdown(fd, SHUT_WR);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        in.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    HttpAnswer answer;
    const std::size_t end = in.find("\r\n\r\n");
    if (in.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) {
        return answer;
    }
    answer.status = std::stoi(in.substr(9, 3));
    std::istringstream head(in.substr(0, end));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    answer.body = in.substr(end + 4);
    return answer;
}

inline std::string get_request(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

inline std::string post_request(const std::string& body, const std::string& type = "text/plain") {
    return "POST /api/recordings HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: " +
           type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The server, started on construction and stopped (SIGTERM) on destruction.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string>& arguments, const std::string& log_path,
                  const std::vector<std::string>& prefix = {})
        : log_path_(log_path) {
        std::vector<std::string> text = prefix;
        text.emplace_back(ZEMVO_SERVER_BINARY);
        text.insert(text.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : text) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + text[0]);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ServerProcess() { stop(SIGTERM); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The port from the server's "listening on" line, once it is there (0: it never came).
    unsigned short wait_listening(std::size_t skip_lines = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream log(read_text(log_path_));
            std::string line;
            std::size_t seen = 0;
            while (std::getline(log, line)) {
                const std::size_t at = line.find("listening on 127.0.0.1:");
                if (at != std::string::npos && seen++ >= skip_lines) {
                    return static_cast<unsigned short>(std::stoi(line.substr(at + 23)));
                }
            }
            if (exited()) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    bool exited() {
        if (pid_ <= 0) {
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        return false;
    }

    // Sends `signal` and waits for the end; the exit status (128 + signal when killed).
    int stop(int signal) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exit_status_;
    }
    std::string log() const { return read_text(log_path_); }
    pid_t pid() const { return pid_; }

private:
    std::string log_path_;
    pid_t pid_ = -1;
    int exit_status_ = -1;
};

// Polls `done` every 20 ms for up to `seconds`.
template <typename Done>
bool eventually(Done&& done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace zemvo::testing
