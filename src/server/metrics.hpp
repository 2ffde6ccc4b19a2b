// SPDX-License-Identifier: GPL-2.0-or-later
// The figures /metrics shows, in Prometheus' text format: counters and histograms kept in
// this process, the queue length read from the database when asked.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zemvo::server {

class Histogram {
public:
    explicit Histogram(std::vector<double> bounds);
    void observe(double value);
    // The lines of `name` (its _bucket, _sum and _count).
    std::string text(const std::string& name, const std::string& help) const;

private:
    std::vector<double> bounds_;
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> counts_;  // one per bound, then +Inf
    double sum_ = 0.0;
    std::uint64_t count_ = 0;
};

struct Metrics {
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::uint64_t> submissions_accepted{0};
    std::atomic<std::uint64_t> submissions_known{0};
    std::atomic<std::uint64_t> submissions_refused{0};
    std::atomic<std::uint64_t> submissions_limited{0};
    std::atomic<std::uint64_t> games_verified{0};
    std::atomic<std::uint64_t> recordings_verified{0};
    std::atomic<std::uint64_t> recordings_rejected{0};
    std::atomic<std::uint64_t> connections_refused{0};
    std::atomic<std::uint64_t> connections_taken{0};
    std::atomic<std::uint64_t> uploads_refused{0};
    Histogram verification_seconds{{0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5, 10, 30}};
    Histogram request_seconds{{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.5, 1}};

    // The figures read from the database (the queue, the stored games whose re-verification
    // differed), none when it does not answer.
    std::string text(std::optional<std::int64_t> queue_length,
                     std::optional<std::int64_t> differing) const;
};

}  // namespace zemvo::server
