// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo-server: the entry point.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "server/http_server.hpp"
#include "server/reverify.hpp"
#include "server/server_options.hpp"
#include "server/service.hpp"
#include "server/store.hpp"
#include "server/workers.hpp"
#include "zemvo_version.hpp"

namespace {

using namespace zemvo::server;

// Reads the options and then does one of four things: prints help or the version, removes one
// submission, verifies recordings only, or serves HTTP with verifying workers beside it. The order
// inside run() matters: the store is opened first, the signals are blocked before any thread is
// started here, and the server is bound before the workers start. On a signal the server is
// stopped first and the workers after it. Exit code 2 stands for a start the operator has to
// change, 1 for a failure while working.
constexpr int exit_done = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// Every line on standard error whole, whichever thread says it.
class Log {
public:
    void operator()(const std::string& line) {
        std::lock_guard lock(mutex_);
        // A write that failed (a full disk under the log) leaves the stream failed; the
        // next line is tried again, once there may be room.
        std::cerr.clear();
        std::cerr << line << '\n';
        std::cerr.flush();
    }

private:
    std::mutex mutex_;
};

// --reverify: the stored games replayed again, a batch at a time, until the end or a signal.
int run_reverify(Store& store, const VerifyLimits& limits, const ServerOptions& options,
                 const sigset_t& signals, Log& log) {
    static std::atomic<bool> stop{false};
    std::thread([signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        stop = true;
    }).detach();
    ReverifySettings settings;
    settings.limits = limits;
    settings.threads = std::max(1, options.workers);
    try {
        const ReverifyReport report =
            reverify(store, settings, stop, [&log](const std::string& line) { log(line); });
        std::ostringstream summary;
        summary.imbue(std::locale::classic());
        summary.setf(std::ios::fixed);
        summary.precision(1);
        summary << "zemvo-server: --reverify: " << report.games << " stored game"
                << (report.games == 1 ? "" : "s") << " replayed by zemvo " << ZEMVO_VERSION
                << " in " << report.seconds << " s ("
                << (report.seconds > 0 ? static_cast<double>(report.games) / report.seconds : 0.0)
                << " a second), " << report.differ << " differing from their verdicts"
                << (report.stopped ? "; stopped before the end" : "");
        log(summary.str());
        // Every game marked, by this run or an earlier one, for the operator's list.
        for (const RecordingInfo& info : store.differing()) {
            std::cout << info.id << '\t' << info.reverified.by << '\t' << info.reverified.note
                      << '\n';
        }
        std::cout.flush();
    } catch (const std::exception& error) {
        log(std::string("zemvo-server: --reverify: ") + error.what());
        return exit_failure;
    }
    return exit_done;
}

// The file limit, raised to the hard limit first (systemd's unit sets it; the soft limit of a
// login is often 1024): each connection holds a descriptor.
std::size_t file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                           : static_cast<std::size_t>(limit.rlim_cur);
}

// The connections' caps, below the file limit: what the database, the log, the workers and
// the threads need is kept aside first, so that no crowd of connections can leave the server
// without a descriptor to answer with. A quarter of the rest is for live connections.
bool connection_caps(const ServerOptions& options, HttpLimits& http, Log& log) {
    const std::size_t limit = file_limit();
    const std::size_t kept = 64 + 4 * static_cast<std::size_t>(options.threads + options.workers);
    if (limit < kept + 16) {
        log("zemvo-server: the file limit of " + std::to_string(limit) +
            " descriptors leaves no room for connections (at least " + std::to_string(kept + 16) +
            "); raise it (LimitNOFILE= in the unit, ulimit -n)");
        return false;
    }
    const std::size_t room = limit - kept;
    http.live.total = std::min<std::size_t>(room / 4, 10000);
    http.live.per_client = 8;
    std::size_t requests = std::min<std::size_t>(room - http.live.total, 10000);
    if (options.max_connections > 0) {
        if (options.max_connections > room - http.live.total) {
            log("zemvo-server: --max-connections " + std::to_string(options.max_connections) +
                " is more than the file limit of " + std::to_string(limit) +
                " leaves room for; taking " + std::to_string(room - http.live.total));
        }
        requests = std::min(options.max_connections, room - http.live.total);
    }
    http.requests.total = requests;
    http.requests.per_client = std::min(options.max_connections_per_address, requests);
    return true;
}

int run(const std::vector<std::string>& arguments, Log& log) {
    ServerOptions options;
    try {
        options = parse_server_options(arguments);
    } catch (const ServerUsageError& error) {
        log(std::string("zemvo-server: ") + error.what() + " (try zemvo-server --help)");
        return exit_usage;
    }
    if (options.help) {
        std::cout << server_usage_text();
        return exit_done;
    }
    if (options.version) {
        std::cout << "zemvo-server " << ZEMVO_VERSION << '\n';
        return exit_done;
    }
    if (geteuid() == 0 && !options.allow_root) {
        log("zemvo-server: refusing to run as root: start it as a user of its own (the systemd "
            "unit does), or give --allow-root");
        return exit_usage;
    }
    std::string db = options.db;
    if (db.empty()) {
        const std::string path = default_database_path();
        if (path.empty()) {
            log("zemvo-server: no place for the database (no absolute XDG_DATA_HOME, no HOME): "
                "give --db");
            return exit_usage;
        }
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        db = "sqlite:" + path;
    }
    if (options.workers_only && db.rfind("sqlite:", 0) == 0) {
        log("zemvo-server: --workers-only shares a PostgreSQL database with the serving "
            "processes; an SQLite file has one process, which verifies by itself");
        return exit_usage;
    }

    // A limit on file sizes (systemd's LimitFSIZE) fails a write the way a full disk does,
    // and is answered the same way, rather than ending the server.
    std::signal(SIGXFSZ, SIG_IGN);

    std::unique_ptr<Store> store;
    try {
        store = open_store(db, options.sqlite_max_pages);
    } catch (const std::exception& error) {
        log(std::string("zemvo-server: ") + error.what());
        return exit_failure;
    }
    for (const std::string& change : store->migrated()) {
        log("zemvo-server: the database: " + change);
    }

    if (options.remove) {
        try {
            if (!store->remove(*options.remove, options.why)) {
                log("zemvo-server: --remove: no submission " + *options.remove);
                return exit_usage;
            }
        } catch (const std::exception& error) {
            log(std::string("zemvo-server: --remove: ") + error.what());
            return exit_failure;
        }
        log("zemvo-server: removed " + *options.remove + " from the table: " + options.why);
        return exit_done;
    }

    // The signals are taken by one thread of their own, which stops the rest in order.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Metrics metrics;
    VerifyLimits limits;
    limits.max_bytes = options.max_body_mib << 20;
    limits.max_clock = options.max_clock;
    limits.max_cpu_seconds = options.max_cpu_seconds;

    if (options.reverify) {
        return run_reverify(*store, limits, options, signals, log);
    }
    Workers workers(*store, metrics, limits, [&log](const std::string& line) { log(line); });

    if (options.workers_only) {
        workers.start(std::max(1, options.workers));
        log("zemvo-server: verifying with " + std::to_string(std::max(1, options.workers)) +
            " workers");
        int signal = 0;
        sigwait(&signals, &signal);
        workers.stop();
        return exit_done;
    }

    std::unique_ptr<StaticFiles> files;
    std::unique_ptr<HttpServer> server;
    ServiceSettings settings;
    settings.limits = limits;
    settings.submissions_per_minute = options.submissions_per_minute;
    settings.max_queued_per_address = options.max_queued_per_address;
    try {
        files = std::make_unique<StaticFiles>(options.web);
    } catch (const std::exception& error) {
        log(std::string("zemvo-server: ") + error.what());
        return exit_usage;
    }
    Service service(*store, metrics, settings, *files);
    service.on_submitted([&workers] { workers.wake(); });
    HttpLimits http_limits;
    http_limits.max_header_bytes = options.max_header_bytes;
    http_limits.max_body_bytes = limits.max_bytes + 1;  // one byte over is told as too big
    http_limits.request_time = std::chrono::seconds(options.request_seconds);
    http_limits.trusted_proxy = options.trusted_proxy;
    http_limits.uploads.total_bytes = options.max_uploads_mib << 20;
    http_limits.uploads.per_client_bytes = options.max_uploads_mib_per_address << 20;
    http_limits.uploads.kept_for_small_bytes =
        std::min(http_limits.uploads.kept_for_small_bytes, http_limits.uploads.total_bytes / 4);
    if (!connection_caps(options, http_limits, log)) {
        return exit_failure;
    }
    try {
        server = std::make_unique<HttpServer>(options.listen_address, options.listen_port,
                                              http_limits, service, metrics,
                                              [&log](const std::string& line) { log(line); });
    } catch (const std::exception& error) {
        log(std::string("zemvo-server: ") + error.what());
        return exit_failure;
    }
    workers.start(options.workers);
    log("zemvo-server: listening on " + options.listen_address + ":" +
        std::to_string(server->port()) + ", database " +
        (db.rfind("sqlite:", 0) == 0 ? db : std::string("postgresql")) + ", at most " +
        std::to_string(http_limits.requests.total) + " connections, " +
        std::to_string(http_limits.requests.per_client) + " per address (file limit " +
        std::to_string(file_limit()) + ")");
    std::thread waiter([&signals, &server] {
        int signal = 0;
        sigwait(&signals, &signal);
        server->stop();
    });
    server->run(options.threads);
    workers.stop();
    if (waiter.joinable()) {
        // The server ended by itself only through a signal; the waiter has returned.
        waiter.join();
    }
    log("zemvo-server: stopped");
    return exit_done;
}

}  // namespace

int main(int argc, char** argv) {
    // Lives outside run(), so it outlasts every thread and callback there that writes to it.
    Log log;
    try {
        return run({argv + 1, argv + argc}, log);
    } catch (const std::exception& error) {
        log(std::string("zemvo-server: ") + error.what());
        return exit_failure;
    }
}
