// SPDX-License-Identifier: GPL-2.0-or-later
// A recording checked by replaying it: the game is run headless on the recording's keys, as
// fast as the processor allows, every check line is held against the state the replay has
// at its clock, and what each game came to is read from the replay. What the file claims of
// its games is never taken: only the replay counts. Bounds on the file's size, on the clock
// and on the processor time keep a hostile recording from costing more than the caller
// allows. Used by `zemvo --check` and by whatever verifies recordings sent to it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "recording/game_results.hpp"

namespace zemvo {

// The bounds of a replay that verifies, the score server's and `zemvo --check`'s alike, so
// that a file the server would give up on is given up on here too, and a stated end
// centuries away is refused at once instead of replayed. In delay units, whatever unit the
// file says it was played at, since the replay's work is counted in units: 10^10 units are
// almost three days at the usual 25 us a unit, room for a real game left paused over a
// weekend, and a few seconds of one core's replay for a file that only waits (about
// 2.5 * 10^9 units a second on the title screen). The processor bound is for a slow or busy
// machine: the clock bound is reached well before it.
inline constexpr std::uint64_t default_check_max_clock = 10'000'000'000ULL;
inline constexpr int default_check_max_cpu_seconds = 15;
inline constexpr int max_check_cpu_seconds = 3600;

struct RecordingLimits {
    std::size_t max_bytes = std::size_t{256} << 20;  // the recording's text
    std::uint64_t max_clock = UINT64_MAX;            // the replay stops here at the latest
    // Processor time of the calling thread for the replay; zero: no bound.
    std::chrono::nanoseconds max_processor_time{0};
    // Set by another thread to give up; read now and then as the replay goes.
    const std::atomic<bool>* cancel = nullptr;
};

enum class RecordingOutcome {
    verified,          // replayed to its end, every check matching
    check_failed,      // the state at a check's clock is not the recorded one
    over_clock_bound,  // its end lies beyond max_clock: replayed and checked up to it, or
                       // not replayed on at all once its end line says so
    over_time_bound,   // more processor time than allowed, or cancelled
    malformed,         // not a recording this zemvo reads: see the message
};

struct RecordingReport {
    RecordingOutcome outcome = RecordingOutcome::malformed;
    // check_failed: "NAME:LINE: ..." naming the check; malformed: "NAME:LINE: ..." or
    // "NAME: ..." saying what is wrong; otherwise empty.
    std::string message;
    // Where the replay stopped; check_failed: the failing check's clock.
    std::uint64_t clock = 0;
    std::uint64_t checks_passed = 0;
    // Every player of every game the replay reached, as the replay played them.
    std::vector<PlayerResult> games;
    // What the file says of itself, unverified: 0 for a plain input file.
    int format = 0;
    std::optional<std::uint64_t> unit_ns;  // the delay unit it was played at
    std::optional<std::string> started;    // when, as written ("2026-12-20T22:19:06Z")
};

// `text` is the whole recording; `name` names it in messages.
RecordingReport check_recording(std::string_view text, const RecordingLimits& limits,
                                const std::string& name = "recording");
// The same for a file ("-": standard input), read as a stream a single time.
RecordingReport check_recording_file(const std::string& path, const RecordingLimits& limits);

// `zemvo --check FILE`: once the whole check has passed, each game's players, scores and
// names on `out`, then what was proved (a plain input file has no check lines: it is only
// replayed); otherwise nothing on `out` and one message on `err`. Returns 0 passed, 1 a
// check failed or the processor time ran out, 2 the file unreadable, malformed, of a newer
// format or over the clock bound.
int print_recording_check(const std::string& path, const RecordingLimits& limits, std::ostream& out,
                          std::ostream& err);

}  // namespace zemvo
