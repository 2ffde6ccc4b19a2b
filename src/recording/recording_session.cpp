// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording/recording_session.hpp"

#include <chrono>
#include <ctime>

#include "machine/pc/shown_text.hpp"
#include "recording/delay_unit.hpp"
#include "recording/state_hash.hpp"
#include "screen/world.hpp"
#include "zemvo_version.hpp"

namespace zemvo {

// Writes state hashes into a recording as it is made and holds a replay to them later.
// CheckLineTap and HeldCheckTap both wrap an inner front end and pass each advance on to it: the
// first hashes before the inner one runs, the second looks for due checks before and after.
// ReplayChecks compares, keeps the failure and stops the machine. The remaining functions build
// the header fields and end lines.
void CheckLineTap::clock_advanced(Machine& machine) {
    if (world_ != nullptr && machine.clock() >= next_check_) {
        recorder_.check(machine.clock(), state_hash(*world_));
        // Rounds up to the next multiple of the interval, so a long advance yields one check line:
        // with 1048576 units, clock 2500000 gives (2 + 1) * 1048576 = 3145728.
        next_check_ = (machine.clock() / check_interval_units + 1) * check_interval_units;
    }
    inner_.clock_advanced(machine);
}

void HeldCheckTap::clock_advanced(Machine& machine) {
    check_due(machine, false);
    inner_.clock_advanced(machine);
    check_due(machine, true);
}

void HeldCheckTap::check_due(Machine& machine, bool bytes_delivered) {
    while (verifier_ != nullptr && !failed_ && next_ < checks_.size()) {
        const HeldCheck& held = checks_[next_];
        // A check at 500 with after_keys waits through the first call at clock 500 and is taken in
        // the second. One whose clock has already gone by is handed over at once, and ReplayChecks
        // fails it as a missed moment.
        if (held.check.time > machine.clock() ||
            (held.check.time == machine.clock() && held.after_keys && !bytes_delivered)) {
            return;
        }
        ++next_;
        failed_ = !verifier_->check_due(machine, held.check);
    }
}

bool ReplayChecks::check_due(Machine& machine, const InputEntry& check) {
    const std::string where = shown(name_) + ":" + std::to_string(check.line) + ": ";
    if (machine.clock() != check.time) {
        failure_ = where + "the replay has no moment at clock " + std::to_string(check.time) +
                   " (it went on to " + std::to_string(machine.clock()) + "): it parts from the " +
                   "recording there";
    } else if (state_hash(world_) != check.hash) {
        // The text doubles as the failure flag, since failed() only tests that it is not empty.
        failure_ =
            where + "the replay parts from the recording at clock " + std::to_string(check.time);
    } else {
        ++passed_;
        return true;
    }
    failed_clock_ = check.time;
    machine.request_stop();
    return false;
}

namespace {

std::string utc_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    // Stays "unknown" if the time cannot be broken down.
    char text[32] = "unknown";
    if (::gmtime_r(&now, &parts) != nullptr) {
        (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> recording_header(std::uint64_t unit_ns,
                                                                  const std::string& front_end,
                                                                  const std::string& settings) {
    return {
        {"version", ZEMVO_VERSION}, {"unit-us", unit_us_text(unit_ns)},
        {"started", utc_now()},     {"front-end", front_end},
        {"settings", settings},
    };
}

std::vector<std::string> recording_end(std::uint64_t clock,
                                       const std::vector<PlayerResult>& games) {
    std::vector<std::string> lines{"end " + std::to_string(clock)};
    for (const PlayerResult& result : games) {
        lines.push_back(result_line(result));
    }
    return lines;
}

}  // namespace zemvo
