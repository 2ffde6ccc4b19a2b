// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo-server --reverify: every stored game replayed again by the running version and held
// against the verdict kept for it. The kept verdict and the table are never changed by it:
// a game whose replay differs is marked for the operator, who decides.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "server/store.hpp"
#include "server/verify.hpp"

namespace zemvo::server {

struct ReverifySettings {
    VerifyLimits limits;  // the queue's bounds, for each replay
    int threads = 2;      // replays at once, as the queue's workers
    int batch = 16;       // games read, replayed and marked at a time
};

struct ReverifyReport {
    std::int64_t games = 0;   // replayed and marked
    std::int64_t differ = 0;  // of them, differing from their verdicts
    bool stopped = false;     // `stop` came before the end
    double seconds = 0.0;     // wall time
};

// What differs between a kept verdict and a replay's, in a line; empty when they agree (the
// same state and, for a verified game, the same results; a rejection's reason may be worded
// otherwise by another version).
std::string verdict_difference(const StoredGame& kept, const Verdict& now);

// Replays the stored games a batch at a time, keeping each batch's findings before reading
// the next, so that it runs beside a serving server and can be stopped between batches.
ReverifyReport reverify(Store& store, const ReverifySettings& settings,
                        const std::atomic<bool>& stop,
                        const std::function<void(const std::string&)>& log);

}  // namespace zemvo::server
