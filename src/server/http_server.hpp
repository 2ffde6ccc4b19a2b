// SPDX-License-Identifier: GPL-2.0-or-later
// The HTTP transport, on Boost.Beast: each connection reads one whole request (header and
// body) under one deadline, with bounds on the header's and the body's size, hands it to the
// service and writes the answer. A client that sends slowly is cut off at the deadline,
// however it spaces its bytes. The connections are held under the caps of a ConnectionTable,
// and a body is read only when its bytes fit the UploadBudget, told by its header first.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server/connection_table.hpp"
#include "server/service.hpp"
#include "server/upload_budget.hpp"

namespace zemvo::server {

struct HttpLimits {
    std::size_t max_header_bytes = 8192;
    std::size_t max_body_bytes = (std::size_t{16} << 20) + 4096;
    std::chrono::milliseconds request_time{10000};
    std::chrono::milliseconds idle_time{30000};
    // Request connections, and the long-lived live ones (none yet take that turn), each with
    // caps of their own; main() sets them below the file limit.
    ConnectionCaps requests{1024, 32};
    ConnectionCaps live{256, 8};
    UploadCaps uploads;
    // A reverse proxy at this address (nginx on 127.0.0.1) names the client in X-Real-IP,
    // so that the per-address limit sees clients, not the proxy. Empty: none is trusted.
    std::string trusted_proxy;
};

// One line on standard error per request.
using RequestLog = std::function<void(const std::string& line)>;

class HttpServer {
public:
    // Binds `address:port` at once. Throws std::runtime_error.
    HttpServer(const std::string& address, unsigned short port, const HttpLimits& limits,
               Service& service, Metrics& metrics, RequestLog log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    unsigned short port() const;
    // Runs on `threads` threads until stop() (or SIGINT, SIGTERM).
    void run(int threads);
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zemvo::server
