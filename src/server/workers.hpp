// SPDX-License-Identifier: GPL-2.0-or-later
// The verification workers: each takes the next queued recording from the database, replays
// it headless within the bounds, and stores the verdict with its entries in one step.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/metrics.hpp"
#include "server/store.hpp"
#include "server/verify.hpp"

namespace zemvo::server {

class Workers {
public:
    Workers(Store& store, Metrics& metrics, const VerifyLimits& limits,
            std::function<void(const std::string&)> log);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    void start(int count);
    // A new recording is queued: an idle worker looks at once.
    void wake();
    // Lets each worker finish the replay it is in, then joins them.
    void stop();

private:
    void work();
    // A verdict that could not be stored (a full disk), kept to be stored on the next try,
    // so that the game is not replayed again for each.
    std::optional<Verdict> take_unstored(const std::string& id);
    void keep_unstored(const std::string& id, const Verdict& verdict);

    Store& store_;
    Metrics& metrics_;
    VerifyLimits limits_;
    std::function<void(const std::string&)> log_;
    std::mutex mutex_;
    std::condition_variable waiting_;
    std::uint64_t wakes_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
    std::map<std::string, Verdict> unstored_;  // under mutex_
};

}  // namespace zemvo::server
