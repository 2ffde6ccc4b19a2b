// SPDX-License-Identifier: GPL-2.0-or-later
// A PostgreSQL of the test's own: Debian's initdb and pg_ctl in a scratch folder, on a free
// port of 127.0.0.1, with trust for the local user "zemvo". PostgreSQL refuses to run as
// root, so when the tests run as root the cluster belongs to "nobody" and its tools run
// through setpriv.
#pragma once

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

namespace zemvo::testing {

// The folder of Debian's PostgreSQL programs (the newest installed), or empty.
inline std::string postgres_bin() {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        if (std::filesystem::exists(item.path() / "bin" / "initdb") &&
            std::filesystem::exists(item.path() / "bin" / "pg_ctl")) {
            found.push_back((item.path() / "bin").string());
        }
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.back();
}

inline unsigned short free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class PostgresCluster {
public:
    // Why the cluster could not be made (empty when it runs).
    std::string problem;

    PostgresCluster() {
        const std::string bin = postgres_bin();
        if (bin.empty()) {
            problem = "PostgreSQL is missing (tools/install-deps installs Debian's postgresql)";
            return;
        }
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr) {
                problem = "running as root, and there is no user \"nobody\" to run PostgreSQL as";
                return;
            }
            std::filesystem::permissions(folder_.path(""), std::filesystem::perms::all);
            if (::chown(folder_.path("").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                problem = "cannot give the scratch folder to nobody";
                return;
            }
            as_user_ = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                       " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
        }
        bin_ = bin;
        port_ = free_port();
        if (!tool("initdb -D " + data() + " -U zemvo --auth=trust -E UTF8 --no-sync >" +
                  folder_.path("initdb.log") + " 2>&1")) {
            problem = "initdb failed: " + read_file(folder_.path("initdb.log"));
            return;
        }
        if (!start()) {
            problem = "pg_ctl start failed: " + read_file(folder_.path("postgres.log"));
        }
    }
    ~PostgresCluster() {
        if (!bin_.empty()) {
            tool("pg_ctl -D " + data() + " -m immediate stop >/dev/null 2>&1");
        }
    }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    std::string url() const {
        return "postgresql://zemvo@127.0.0.1:" + std::to_string(port_) + "/postgres";
    }
    bool start() {
        return tool("pg_ctl -D " + data() + " -w -t 60 -l " + folder_.path("postgres.log") +
                    " -o \"-p " + std::to_string(port_) + " -k " + folder_.path("") +
                    " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200\"" +
                    " start >/dev/null 2>&1");
    }
    // A fast shutdown, as a restart for maintenance does: open connections are ended.
    bool stop() { return tool("pg_ctl -D " + data() + " -m fast -w stop >/dev/null 2>&1"); }
    // A statement run through psql; its output, or empty.
    std::string psql(const std::string& sql) {
        const std::string out = folder_.path("psql.out");
        tool("psql -X -A -t -q -h 127.0.0.1 -p " + std::to_string(port_) +
             " -U zemvo -d postgres -c \"" + sql + "\" >" + out + " 2>&1");
        std::string text = read_file(out);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        return text;
    }

    // The statements of a file (a dump) run through psql, stopping at the first error.
    bool psql_file(const std::string& path) {
        return tool("psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(port_) +
                    " -U zemvo -d postgres <" + path + " >" + folder_.path("psql.out") + " 2>&1");
    }

private:
    static std::string read_file(const std::string& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string data() const { return folder_.path("data"); }
    bool tool(const std::string& command) {
        return std::system((as_user_ + bin_ + "/" + command).c_str()) == 0;
    }

    ScratchFolder folder_;
    std::string bin_;
    std::string as_user_;
    unsigned short port_ = 0;
};

// Under CI a missing PostgreSQL is a failure, never a skip.
inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

}  // namespace zemvo::testing
