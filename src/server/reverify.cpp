// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/reverify.hpp"

#include <chrono>
#include <sstream>
#include <thread>

namespace zemvo::server {

namespace {

// Joins the results with commas, so scores 4200 and 900 in one game read "game 1 player 1 4200,
// game 1 player 2 900"; a result without a name ends at its score.
std::string results_text(const std::vector<GameResult>& results) {
    if (results.empty()) {
        return "no game over";
    }
    std::string text;
    for (const GameResult& result : results) {
        if (!text.empty()) {
            text += ", ";
        }
        text += "game " + std::to_string(result.game) + " player " + std::to_string(result.player) +
                " " + std::to_string(result.score);
        if (result.name) {
            text += " " + name_hex(result.name);
        }
    }
    return text;
}

// Compares position by position, so the same results in another order count as different. The size
// check keeps b[i] in range.
bool same_results(const std::vector<GameResult>& a, const std::vector<GameResult>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].game != b[i].game || a[i].player != b[i].player || a[i].score != b[i].score ||
            a[i].name != b[i].name) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string verdict_difference(const StoredGame& kept, const Verdict& now) {
    // Any state other than "verified" is treated as a rejection, and two rejections agree whatever
    // their reasons say.
    const bool kept_verified = kept.state == "verified";
    if (kept_verified == now.verified &&
        (!kept_verified || same_results(kept.results, now.results))) {
        return {};
    }
    const auto side = [](bool verified, const std::vector<GameResult>& results,
                         const std::string& reason) {
        return verified ? "verified (" + results_text(results) + ")" : "rejected (" + reason + ")";
    };
    return "kept " + side(kept_verified, kept.results, kept.reason) + ", now " +
           side(now.verified, now.results, now.reason);
}

ReverifyReport reverify(Store& store, const ReverifySettings& settings,
                        const std::atomic<bool>& stop,
                        const std::function<void(const std::string&)>& log) {
    ReverifyReport report;
    const auto started = std::chrono::steady_clock::now();
    // A copy, so that cancel can point at `stop` and a replay under way can be cut short too.
    VerifyLimits limits = settings.limits;
    limits.cancel = &stop;
    std::int64_t after = 0;
    while (!stop) {
        const std::vector<StoredGame> batch = store.stored_after(after, settings.batch);
        if (batch.empty()) {
            break;
        }
        // One slot per game, sized before the threads start: `next` hands each index to a single
        // thread, so the slots need no lock.
        std::vector<Verdict> verdicts(batch.size());
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i = next++; i < batch.size(); i = next++) {
                verdicts[i] = replay_recording(batch[i].body, limits);
            }
        };
        std::vector<std::thread> threads;
        // Starts at 1 because the calling thread works too: 2 threads start one extra, and 1
        // starts none.
        for (int i = 1; i < settings.threads; ++i) {
            threads.emplace_back(work);
        }
        work();
        // The verdicts may be read only after these joins, and the threads use locals of this loop
        // by reference.
        for (auto& thread : threads) {
            thread.join();
        }
        std::vector<std::pair<std::string, Reverified>> found;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // Stops at the first cancelled replay, so the findings kept are an unbroken run from
            // the start of the batch, even if a later game had finished.
            if (verdicts[i].cancelled) {
                report.stopped = true;
                break;  // what was replayed whole is kept; the rest waits for the next run
            }
            const std::string difference = verdict_difference(batch[i], verdicts[i]);
            found.push_back(
                {batch[i].id,
                 {difference.empty() ? "same" : "differs", difference, verdicts[i].version, {}}});
            if (!difference.empty()) {
                ++report.differ;
                log("zemvo-server: --reverify: " + batch[i].id + " differs: " + difference);
            }
        }
        store.keep_reverified(found);
        report.games += static_cast<std::int64_t>(found.size());
        after = batch.back().seq;
    }
    // `stop` may also be set between batches, when no verdict says cancelled.
    report.stopped = report.stopped || stop;
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

}  // namespace zemvo::server
