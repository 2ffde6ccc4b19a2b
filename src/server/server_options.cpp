// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/server_options.hpp"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "machine/headless/input_file.hpp"

namespace zemvo::server {

namespace {

template <typename Number>
Number number(const std::string& key, const std::string& text, Number low, Number high) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw ServerUsageError(key + " wants a number from " + std::to_string(low) + " to " +
                               std::to_string(high) + ", not \"" + text + "\"");
    }
    return value;
}

void set_listen(ServerOptions& options, const std::string& key, const std::string& value) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        throw ServerUsageError(key + " wants ADDRESS:PORT, not \"" + value + "\"");
    }
    std::string address = value.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    options.listen_address = address;
    options.listen_port = number<unsigned short>(key, value.substr(colon + 1), 0, 65535);
}

// Keys that take a value; the others (the switches) take none on the command line and
// "true" or "false" in the file.
void set_value(ServerOptions& options, const std::string& key, const std::string& value) {
    const std::string shown = "--" + key;
    if (key == "listen") {
        set_listen(options, shown, value);
    } else if (key == "db") {
        if (value.rfind("sqlite:", 0) != 0 && value.rfind("postgresql://", 0) != 0 &&
            value.rfind("postgres://", 0) != 0) {
            throw ServerUsageError(shown + " wants sqlite:PATH or postgresql://..., not \"" +
                                   value + "\"");
        }
        options.db = value;
    } else if (key == "web") {
        options.web = value;
    } else if (key == "workers") {
        options.workers = number(shown, value, 0, 256);
    } else if (key == "threads") {
        options.threads = number(shown, value, 1, 256);
    } else if (key == "remove") {
        options.remove = value;
    } else if (key == "why") {
        options.why = value;
    } else if (key == "submissions-per-minute") {
        options.submissions_per_minute = number(shown, value, 0, 1'000'000);
    } else if (key == "max-body-mib") {
        options.max_body_mib = number<std::size_t>(shown, value, 1, 1024);
    } else if (key == "max-header-bytes") {
        options.max_header_bytes = number<std::size_t>(shown, value, 1024, 1 << 20);
    } else if (key == "request-seconds") {
        options.request_seconds = number(shown, value, 1, 3600);
    } else if (key == "max-connections") {
        options.max_connections = number<std::size_t>(shown, value, 1, 1'000'000);
    } else if (key == "max-connections-per-address") {
        options.max_connections_per_address = number<std::size_t>(shown, value, 1, 1'000'000);
    } else if (key == "max-uploads-mib") {
        options.max_uploads_mib = number<std::size_t>(shown, value, 1, 1 << 20);
    } else if (key == "max-uploads-mib-per-address") {
        options.max_uploads_mib_per_address = number<std::size_t>(shown, value, 1, 1 << 20);
    } else if (key == "max-queued-per-address") {
        options.max_queued_per_address = number(shown, value, 0, 1'000'000);
    } else if (key == "max-cpu-seconds") {
        options.max_cpu_seconds = number(shown, value, 1, 3600);
    } else if (key == "max-clock") {
        options.max_clock = number<std::uint64_t>(shown, value, 1, UINT64_MAX);
    } else if (key == "trusted-proxy") {
        options.trusted_proxy = value;
    } else if (key == "sqlite-max-pages") {
        options.sqlite_max_pages = number<std::int64_t>(shown, value, 0, INT64_MAX);
    } else {
        throw ServerUsageError("unknown option " + shown);
    }
}

bool set_switch(ServerOptions& options, const std::string& key, bool on) {
    if (key == "workers-only") {
        options.workers_only = on;
    } else if (key == "allow-root") {
        options.allow_root = on;
    } else {
        return false;
    }
    return true;
}

std::string trim(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// The whole file, refused when it is no file (a folder, a device) or unreasonably large.
std::string config_text(const std::string& path, bool must_exist) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        if (must_exist) {
            throw ServerUsageError("--config: cannot read \"" + path + "\"");
        }
        return {};
    }
    if (fs::is_directory(status)) {
        throw ServerUsageError("--config: \"" + path + "\" is a folder, not a file of settings");
    }
    // A pipe is read as a file; a device or a socket never is.
    if (!fs::is_regular_file(status) && !fs::is_fifo(status)) {
        throw ServerUsageError("--config: \"" + path + "\" is a device, not a file of settings");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ServerUsageError("--config: cannot read \"" + path + "\"");
    }
    // Read line by line under the bound of an input file's line, so that an endless line
    // (or an endless stream of them) is refused instead of filling the memory.
    constexpr std::size_t most_lines = 10'000;
    std::string text;
    std::string line;
    std::size_t lines = 0;
    char c = 0;
    while (in.get(c)) {
        if (c != '\n') {
            if (line.size() == max_input_line_bytes) {
                throw ServerUsageError(path + ":" + std::to_string(lines + 1) +
                                       ": line too long (more than " +
                                       std::to_string(max_input_line_bytes) + " bytes)");
            }
            line += c;
            continue;
        }
        if (++lines > most_lines) {
            throw ServerUsageError(path + ": more than " + std::to_string(most_lines) +
                                   " lines: not a file of settings");
        }
        text.append(line).append(1, '\n');
        line.clear();
    }
    if (in.bad()) {
        throw ServerUsageError("--config: cannot read \"" + path + "\"");
    }
    return text.append(line);
}

void read_config(ServerOptions& options, const std::string& path, bool must_exist) {
    std::istringstream in(config_text(path, must_exist));
    std::string line;
    int number_of_line = 0;
    while (std::getline(in, line)) {
        ++number_of_line;
        const std::string where = path + ":" + std::to_string(number_of_line) + ": ";
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            std::string message = where;
            message.append("wants key = value, not \"").append(line).append("\"");
            throw ServerUsageError(message);
        }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        try {
            if (key == "workers-only" || key == "allow-root") {
                if (value != "true" && value != "false") {
                    throw ServerUsageError(key + " wants true or false");
                }
                set_switch(options, key, value == "true");
            } else if (key == "remove" || key == "config" || key == "help") {
                throw ServerUsageError(key + " belongs on the command line");
            } else {
                set_value(options, key, value);
            }
        } catch (const ServerUsageError& error) {
            std::string message = error.what();
            if (message.rfind("unknown option --", 0) == 0) {
                message = "unknown key \"" + key + "\"";
            }
            throw ServerUsageError(where + message);
        }
    }
}

}  // namespace

std::string default_database_path() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/zemvo-server/scores.sqlite";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share/zemvo-server/scores.sqlite";
    }
    return {};
}

std::string default_config_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/zemvo-server/zemvo-server.conf";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/zemvo-server/zemvo-server.conf";
    }
    return {};
}

ServerOptions parse_server_options(const std::vector<std::string>& arguments) {
    // The config file first, so the command line overrides it.
    std::optional<std::string> config;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--config") {
            if (i + 1 == arguments.size()) {
                throw ServerUsageError("--config wants a file");
            }
            config = arguments[i + 1];
        } else if (arguments[i].rfind("--config=", 0) == 0) {
            config = arguments[i].substr(9);
        }
    }
    ServerOptions options;
    if (config) {
        read_config(options, *config, true);
        options.config = config;
    } else if (const std::string usual = default_config_path(); !usual.empty()) {
        read_config(options, usual, false);
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0) {
            throw ServerUsageError("unexpected argument \"" + argument + "\"");
        }
        std::string key = argument.substr(2);
        std::optional<std::string> value;
        if (const std::size_t eq = key.find('='); eq != std::string::npos) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        }
        if (!value && set_switch(options, key, true)) {
            continue;
        }
        if (!value) {
            if (i + 1 == arguments.size()) {
                throw ServerUsageError(argument + " wants a value");
            }
            value = arguments[++i];
        }
        if (key == "config") {
            continue;
        }
        set_value(options, key, *value);
    }
    return options;
}

std::string server_usage_text() {
    return R"(Usage: zemvo-server [OPTION]...
The Zemvo score server: takes recorded games, replays each headless, and enters in the
global table only the scores the replay itself reaches.

  --listen ADDR:PORT        where to answer HTTP (default 127.0.0.1:8080)
  --db sqlite:PATH          the SQLite database (default
                            $XDG_DATA_HOME/zemvo-server/scores.sqlite)
  --db postgresql://...     a PostgreSQL database, shared by several processes
  --web FOLDER              the browser build of the game, served under /play/
  --workers N               verification workers in this process (default 2)
  --threads N               threads answering requests (default 4)
  --workers-only            verify queued games and answer nothing (PostgreSQL only)
  --remove ID [--why TEXT]  take a submission off the table, noting why, and exit
  --submissions-per-minute N  per client address (default 30; 0: no limit)
  --max-body-mib N          the largest recording taken (default 16)
  --max-header-bytes N      the largest request header (default 8192)
  --request-seconds N       the time a client has to send a whole request (default 10)
  --max-connections N       open connections in all (default: as many as the file
                            limit leaves room for, at most 10000)
  --max-connections-per-address N  per client address, an IPv6 one by its /64
                            (default 32)
  --max-uploads-mib N       bodies held in memory at once, in all (default 128)
  --max-uploads-mib-per-address N  the same per client address (default 32)
  --max-queued-per-address N  recordings waiting for their replay (default 20;
                            0: no bound)
  --max-cpu-seconds N       processor time one replay may take (default 15)
  --max-clock N             the clock one replay may reach, in delay units whatever
                            the unit played at (default 10^10: almost three days)
  --sqlite-max-pages N      a bound on the SQLite file, in pages (default none)
  --trusted-proxy ADDR      a reverse proxy at ADDR names the client in X-Real-IP
  --config FILE             settings as "key = value" lines (default
                            $XDG_CONFIG_HOME/zemvo-server/zemvo-server.conf when it exists)
  --allow-root              run even as root (refused otherwise)
  --help, --version

The API: POST /api/recordings (the recording as text/plain), GET /api/recordings/ID,
GET /api/recordings/ID/file, GET /api/scores?limit=N&unit=25; the table at /,
/healthz and /metrics (Prometheus text). One line per request and per verification goes to
standard error.

Exit status: 0 done, 1 runtime failure, 2 bad usage.
)";
}

}  // namespace zemvo::server
