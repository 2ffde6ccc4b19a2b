// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/workers.hpp"

#include <chrono>
#include <sstream>

namespace zemvo::server {

namespace {

// How often an idle worker looks at the queue when nobody wakes it: other processes sharing
// the database add to it unseen.
constexpr auto idle_look = std::chrono::milliseconds(250);

}  // namespace

// Runs threads that each loop over claiming a recording, getting its verdict, storing it through
// the claim, then counting and logging it. A verdict whose storing fails goes into a map shared by
// the workers, where the next claim of that id finds it in place of a replay. One atomic flag ends
// the loops and the waits and is handed to each replay as its cancel signal. The store and the
// metrics are held by reference, so they must outlive the workers.
Workers::Workers(Store& store, Metrics& metrics, const VerifyLimits& limits,
                 std::function<void(const std::string&)> log)
    : store_(store), metrics_(metrics), limits_(limits), log_(std::move(log)) {}

Workers::~Workers() { stop(); }

void Workers::start(int count) {
    for (int i = 0; i < count; ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

void Workers::wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
    }
    waiting_.notify_one();
}

// The destructor calls this too; after an earlier stop the thread list is empty and nothing is
// left to join. The flag is never cleared, so threads started afterwards would leave their loop at
// once. A worker that misses the notice still sees the flag when its timed wait runs out.
void Workers::stop() {
    stopping_ = true;
    waiting_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads_.clear();
}

std::optional<Verdict> Workers::take_unstored(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = unstored_.find(id);
    if (found == unstored_.end()) {
        return std::nullopt;
    }
    // Moved out and erased, so a verdict that fails to be stored again has to be kept again.
    Verdict verdict = std::move(found->second);
    unstored_.erase(found);
    return verdict;
}

void Workers::keep_unstored(const std::string& id, const Verdict& verdict) {
    // A few at most: each worker holds one at a time, and past the bound the game is only
    // replayed again.
    constexpr std::size_t most = 64;
    std::lock_guard lock(mutex_);
    if (unstored_.size() < most) {
        unstored_[id] = verdict;
    }
}

void Workers::work() {
    std::uint64_t seen = 0;
    while (!stopping_) {
        std::unique_ptr<Claim> claim;
        try {
            claim = store_.claim_next();
        } catch (const std::exception& error) {
            log_(std::string("zemvo-server: the queue cannot be read: ") + error.what());
            std::unique_lock lock(mutex_);
            // Wakes are left out of this condition, so new recordings do not shorten the pause
            // after a failed read.
            waiting_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
            continue;
        }
        if (!claim) {
            std::unique_lock lock(mutex_);
            // Comparing counts catches a wake that came between the empty claim and this wait:
            // with seen at 4 and wakes_ at 5 it returns at once.
            waiting_.wait_for(lock, idle_look,
                              [this, seen] { return stopping_.load() || wakes_ != seen; });
            seen = wakes_;
            continue;
        }
        VerifyLimits limits = limits_;
        limits.cancel = &stopping_;
        const std::optional<Verdict> unstored = take_unstored(claim->id());
        const Verdict verdict = unstored ? *unstored : replay_recording(claim->body(), limits);
        if (verdict.cancelled) {
            break;  // stopping: the recording stays queued for the next start
        }
        try {
            claim->finish(verdict);
        } catch (const std::exception& error) {
            // Left queued: another worker (or this one, later) replays it again.
            log_("zemvo-server: " + claim->id() +
                 ": the verdict cannot be stored: " + error.what());
            // Kept before the claim is let go, so that whichever worker claims this id next can
            // find the verdict.
            keep_unstored(claim->id(), verdict);
            claim.reset();
            std::unique_lock lock(mutex_);
            waiting_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
            continue;
        }
        // Reached only once the verdict is stored, so a failed attempt is not counted. A kept
        // verdict brings the processor time of its original replay.
        metrics_.verification_seconds.observe(verdict.cpu_seconds);
        std::ostringstream line;
        line.imbue(std::locale::classic());
        line.setf(std::ios::fixed);
        line.precision(3);
        line << "zemvo-server: " << claim->id() << ' ';
        if (verdict.verified) {
            ++metrics_.recordings_verified;
            int games = 0;
            std::uint16_t best = 0;
            for (const GameResult& result : verdict.results) {
                // Games are numbered from 1 and both players of a game share its number: results
                // for games 1, 1 and 2 make two games, not three.
                games = std::max(games, result.game);
                best = std::max(best, result.score);
            }
            metrics_.games_verified += static_cast<std::uint64_t>(games);
            line << "verified: " << games << " game" << (games == 1 ? "" : "s") << ", best "
                 << best;
        } else {
            ++metrics_.recordings_rejected;
            line << "rejected: " << verdict.reason;
        }
        line << ", clock " << verdict.final_clock << ", " << verdict.cpu_seconds << " s";
        log_(line.str());
    }
}

}  // namespace zemvo::server
