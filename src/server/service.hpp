// SPDX-License-Identifier: GPL-2.0-or-later
// What the server answers, apart from how the bytes travel: the API, the table page, the
// browser build's files, /healthz and /metrics. The transport (http_server) hands each whole
// request here and writes the answer back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/metrics.hpp"
#include "server/rate_limit.hpp"
#include "server/store.hpp"
#include "server/verify.hpp"

namespace zemvo::server {

struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string address;  // the client's address
};

struct Response {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The files of the browser build, read once at start: a request names a file by looking it
// up here, never by a path made of its target.
class StaticFiles {
public:
    // Every regular file under `folder` (none when empty). Throws std::runtime_error.
    explicit StaticFiles(const std::string& folder);
    const std::string* find(const std::string& name) const;
    bool empty() const { return files_.empty(); }

private:
    std::map<std::string, std::string> files_;
};

struct ServiceSettings {
    VerifyLimits limits;
    int submissions_per_minute = 30;
    // Recordings of one client (address_group) waiting for their replay; 0: no bound.
    int max_queued_per_address = 20;
};

class Service {
public:
    Service(Store& store, Metrics& metrics, const ServiceSettings& settings,
            const StaticFiles& files);
    Response handle(const Request& request);
    // Told of each new submission, so an idle worker starts at once.
    void on_submitted(std::function<void()> wake) { wake_ = std::move(wake); }

private:
    Response submit(const Request& request);
    Response recording(const std::string& id, bool file);
    Response scores(const std::string& query);
    Response page();

    Store& store_;
    Metrics& metrics_;
    ServiceSettings settings_;
    const StaticFiles& files_;
    RateLimit limit_;
    std::function<void()> wake_;
};

// Answers with a message, as JSON {"error": ...}.
Response error_response(int status, const std::string& message);

}  // namespace zemvo::server
