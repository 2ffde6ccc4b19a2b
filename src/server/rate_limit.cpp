// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/rate_limit.hpp"

namespace zemvo::server {

// Counts submissions per address in fixed one-minute windows under one mutex; a refused call
// leaves the count alone, so retrying early does not lengthen the wait.
int RateLimit::seconds_to_wait(const std::string& address, Clock::time_point now) {
    if (per_minute_ <= 0) {
        return 0;
    }
    constexpr auto minute = std::chrono::minutes(1);
    std::lock_guard lock(mutex_);
    if (now - last_sweep_ > minute) {
        std::erase_if(windows_, [now, minute](const auto& item) {
            return now - item.second.start >= minute;
        });
        last_sweep_ = now;
    }
    Window& window = windows_[address];
    if (window.count == 0 || now - window.start >= minute) {
        window.start = now;
        window.count = 0;
    }
    if (window.count >= per_minute_) {
        // Rounded up, so a client that waits this long finds the window over: 47.6 s left gives
        // 48.
        const auto left = std::chrono::ceil<std::chrono::seconds>(window.start + minute - now);
        return static_cast<int>(std::max<std::int64_t>(1, left.count()));
    }
    ++window.count;
    return 0;
}

}  // namespace zemvo::server
