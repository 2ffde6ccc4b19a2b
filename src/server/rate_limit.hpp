// SPDX-License-Identifier: GPL-2.0-or-later
// Submissions per client address per minute: a window of a minute per address, begun at its
// first submission. Addresses not seen for a minute are forgotten, so the map stays small.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zemvo::server {

class RateLimit {
public:
    using Clock = std::chrono::steady_clock;
    explicit RateLimit(int per_minute) : per_minute_(per_minute) {}
    // 0 when `address` may submit now (and counts it), else the seconds until it may.
    int seconds_to_wait(const std::string& address, Clock::time_point now = Clock::now());

private:
    struct Window {
        Clock::time_point start;
        int count = 0;
    };
    int per_minute_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
    Clock::time_point last_sweep_{};
};

}  // namespace zemvo::server
