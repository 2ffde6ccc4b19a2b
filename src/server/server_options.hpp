// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo-server's command line and its config file: the same keys in both ("listen =
// 127.0.0.1:8080" in the file is "--listen 127.0.0.1:8080"), the command line winning. Each
// option is declared once, in the table of server_options.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "options/option_table.hpp"
#include "server/verify.hpp"

namespace zemvo::server {

struct ServerOptions {
    std::string listen_address = "127.0.0.1";
    unsigned short listen_port = 8080;
    std::string db;  // empty: the default SQLite file
    std::string web;
    int workers = 2;
    int threads = 4;
    bool workers_only = false;
    bool reverify = false;
    std::optional<std::string> remove;
    std::string why = "removed by the operator";
    bool allow_root = false;
    std::optional<std::string> config;
    int submissions_per_minute = 30;
    std::size_t max_body_mib = 16;
    std::size_t max_header_bytes = 8192;
    int request_seconds = 10;
    // 0: as many as the file limit leaves room for (see main).
    std::size_t max_connections = 0;
    std::size_t max_connections_per_address = 32;
    std::size_t max_uploads_mib = 128;
    std::size_t max_uploads_mib_per_address = 32;
    int max_queued_per_address = 20;
    double max_cpu_seconds = VerifyLimits{}.max_cpu_seconds;
    std::uint64_t max_clock = VerifyLimits{}.max_clock;
    std::int64_t sqlite_max_pages = 0;
    std::string trusted_proxy;
    bool help = false;
    bool version = false;
};

// "what is wrong", with FILE:LINE for the config file.
using ServerUsageError = options::UsageError;

// Every option of zemvo-server, in the order --help lists them.
const std::vector<options::Option<ServerOptions>>& server_option_table();

// The command line over the config file (--config FILE, or the usual place when it exists).
// Throws ServerUsageError.
ServerOptions parse_server_options(const std::vector<std::string>& arguments);
std::string server_usage_text();
// $XDG_DATA_HOME/zemvo-server/scores.sqlite (~/.local/share/... without it), or empty.
std::string default_database_path();
std::string default_config_path();

}  // namespace zemvo::server
