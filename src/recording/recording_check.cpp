// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording/recording_check.hpp"

#include <time.h>

#include <charconv>
#include <ctime>
#include <memory>

#include "flow/startup.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/shown_text.hpp"
#include "machine/stores/memory_store.hpp"
#include "recording/input_file.hpp"
#include "recording/recording_session.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

// Replays a recording on a headless machine and turns the way the run ended into a report. Both
// entry points build an InputSchedule, from text in memory or from a path, and pass it to replay,
// which joins it to a CheckRun, a Machine and a World. As the clock advances, CheckRun delivers
// the due keys, hands the checks to ReplayChecks, and stops the machine at the recording's end or
// at a bound. What it found stays in flags, which its report method ranks once the game has
// unwound.
std::chrono::nanoseconds processor_time() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0) {
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
#endif
    // The fallback counts the processor time of the whole process, other threads included. With
    // CLOCKS_PER_SEC at 1000000 a tick is worth 1000 ns.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::clock()) *
                                    (1000000000 / CLOCKS_PER_SEC));
}

// "25", "12.5": microseconds with up to three decimals, as --unit-us takes them.
std::optional<std::uint64_t> stated_unit_ns(const std::string* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const auto point = text->find('.');
    const std::string whole = text->substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text->substr(point + 1);
    // A whole part of seven digits at most keeps the result under 10^10 ns, and digits alone mean
    // the parses below cannot fail. "25." passes with an empty fraction, ".5" does not.
    if (whole.empty() || fraction.size() > 3 ||
        whole.find_first_not_of("0123456789") != std::string::npos ||
        fraction.find_first_not_of("0123456789") != std::string::npos || whole.size() > 7) {
        return std::nullopt;
    }
    // Padding on the right makes the digits thousandths: "12.5" gives 12 and "500", so 12 * 1000 +
    // 500 = 12500 ns.
    fraction.resize(3, '0');
    std::uint64_t us = 0;
    std::uint64_t ns = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), us);
    std::from_chars(fraction.data(), fraction.data() + fraction.size(), ns);
    return us * 1000 + ns;
}

// The headless machine of a check: the recording's keys delivered, its checks held against
// the state, the bounds kept.
class CheckRun final : public FrontEnd, public CheckListener {
public:
    CheckRun(InputSchedule& schedule, const RecordingLimits& limits, std::string name)
        : schedule_(schedule), limits_(limits), name_(std::move(name)) {
        schedule_.set_check_listener(this);
        // The count starts before replay builds the machine and the world, so their making falls
        // inside the bound.
        started_ = processor_time();
    }
    // Must come before the game runs, as clock_advanced follows checks_ without a test. The
    // constructor cannot take it: ReplayChecks needs the world, which needs the machine, which
    // needs this front end.
    void attach(ReplayChecks& checks) { checks_ = &checks; }

    void clock_advanced(Machine& machine) override {
        // Delivery comes first because it may reach check_due, which can fail a check or run out
        // of time; the test below then sees that at this same advance.
        schedule_.deliver_due(machine);
        if (over_time_ || checks_->failed() || schedule_.error()) {
            machine.request_stop();
            return;
        }
        // An end past the bound (an end line's, or the last key's once all are read) cannot
        // be checked to: no use going on, and the score server refuses such a file unplayed.
        const RecordingHeader& header = schedule_.header();
        // A missing end_clock compares below any number, so the first test holds only for a stated
        // end.
        if (header.end_clock > limits_.max_clock ||
            (schedule_.finished() && schedule_.last_time() > limits_.max_clock)) {
            over_clock_ = true;
            machine.request_stop();
            return;
        }
        if (schedule_.finished()) {
            const std::uint64_t end = header.end_clock.value_or(schedule_.last_time());
            if (machine.clock() >= end) {
                reached_end_ = true;
                machine.request_stop();
                return;
            }
        }
        // Tested after the end, so a recording that ends exactly at the bound still counts as
        // finished: with max_clock 1000, an end at 1000 can be reached while one at 1001 is over.
        if (machine.clock() >= limits_.max_clock) {
            over_clock_ = true;
            machine.request_stop();
            return;
        }
        // The bounds on time are looked at now and then: a look costs more than an advance.
        if (++advances_ % 1024 == 0 && out_of_time()) {
            machine.request_stop();
        }
    }

    bool check_due(Machine& machine, const InputEntry& check) override {
        // Checks cost more than advances, and a file may pile them up at one clock.
        if (out_of_time()) {
            machine.request_stop();
            return false;
        }
        return checks_->check_due(machine, check);
    }

    void report(RecordingReport& report, const Machine& machine) const {
        report.clock = machine.clock();
        report.checks_passed = checks_->passed();
        // The order ranks the causes: a failed check is told even if time ran out as well, and its
        // own clock replaces the one the machine stopped at.
        if (checks_->failed()) {
            report.outcome = RecordingOutcome::check_failed;
            report.message = checks_->failure();
            report.clock = checks_->failed_clock();
        } else if (schedule_.error()) {
            report.outcome = RecordingOutcome::malformed;
            report.message = *schedule_.error();
        } else if (over_time_ || (!reached_end_ && !over_clock_)) {
            // A run that ended with no flag set lands here too, which leaves verified to runs that
            // reached their end.
            report.outcome = RecordingOutcome::over_time_bound;
        } else if (!reached_end_) {
            report.outcome = RecordingOutcome::over_clock_bound;
        } else if (schedule_.header().format > 0 && !schedule_.header().end_clock) {
            // Only a format above 0 needs an end line; a file of format 0 may simply end at its
            // last key.
            report.outcome = RecordingOutcome::malformed;
            report.message =
                shown(name_) + ": the recording ends without its end line: it was cut short";
        } else if (!schedule_.keys_begun()) {
            // As the score server says of it: an empty file proves nothing.
            report.outcome = RecordingOutcome::malformed;
            report.message = shown(name_) + ": no keys and no block line: not a recording";
        } else {
            report.outcome = RecordingOutcome::verified;
        }
    }

private:
    bool out_of_time() {
        // Once true it stays true, even if the cancel flag is cleared later, and the clock is no
        // longer read. Relaxed order is enough, since nothing else is read on the strength of the
        // flag. A bound of zero leaves only cancelling.
        over_time_ =
            over_time_ ||
            (limits_.cancel != nullptr && limits_.cancel->load(std::memory_order_relaxed)) ||
            (limits_.max_processor_time.count() > 0 &&
             processor_time() - started_ > limits_.max_processor_time);
        return over_time_;
    }

    InputSchedule& schedule_;
    const RecordingLimits& limits_;
    std::string name_;
    ReplayChecks* checks_ = nullptr;
    std::chrono::nanoseconds started_{};
    std::uint64_t advances_ = 0;
    bool reached_end_ = false;
    bool over_clock_ = false;
    bool over_time_ = false;
};

RecordingReport replay(InputSchedule& schedule, const RecordingLimits& limits,
                       const std::string& name) {
    RecordingReport report;
    const RecordingHeader& header = schedule.header();
    report.format = header.format;
    report.unit_ns = stated_unit_ns(header.field("unit-us"));
    if (const std::string* started = header.field("started")) {
        report.started = *started;
    }
    // The record the recording names, or none: a check touches no file.
    MemoryBlockStore named(schedule.directive().block);
    NoBlockStore none;
    BlockStore& store = schedule.directive().present ? static_cast<BlockStore&>(named) : none;
    CheckRun run(schedule, limits, name);
    Machine machine(run, store);
    World world(machine);
    GameResults games(world);
    world.waits = &games;
    ReplayChecks checks(world, name);
    run.attach(checks);
    // With no clock to play, the game is not started, and the report keeps clock 0 and no games.
    if (limits.max_clock == 0) {
        report.outcome = RecordingOutcome::over_clock_bound;
        return report;
    }
    // RunStopped only unwinds the game; why it stopped is read from run and its checks afterwards.
    // An InputError is not caught here and passes to the caller.
    try {
        run_game(world);
    } catch (const RunStopped&) {
    }
    run.report(report, machine);
    report.games = games.results();
    return report;
}

// The other fields keep their defaults, so whatever a replay had gathered before an InputError is
// dropped.
RecordingReport malformed(std::string message) {
    RecordingReport report;
    report.outcome = RecordingOutcome::malformed;
    report.message = std::move(message);
    return report;
}

}  // namespace

RecordingReport check_recording(std::string_view text, const RecordingLimits& limits,
                                const std::string& name) {
    if (text.size() > limits.max_bytes) {
        return malformed(shown(name) + ": " + std::to_string(text.size()) +
                         " bytes, more than the " + std::to_string(limits.max_bytes) +
                         " a recording checked in memory may have");
    }
    try {
        InputSchedule schedule(text, name);
        return replay(schedule, limits, name);
    } catch (const InputError& error) {
        return malformed(error.what());
    }
}

int print_recording_check(const std::string& path, const RecordingLimits& limits, std::ostream& out,
                          std::ostream& err) {
    const RecordingReport report = check_recording_file(path, limits);
    const std::string name = shown(path == "-" ? "standard input" : path);
    // Only verified leaves the switch; the other outcomes return, so nothing reaches out unless
    // the check passed.
    switch (report.outcome) {
    case RecordingOutcome::malformed:
        err << "zemvo: " << report.message << '\n';
        return 2;  // bad input
    case RecordingOutcome::check_failed:
        err << "zemvo: " << report.message << '\n';
        return 1;
    case RecordingOutcome::over_clock_bound:
        err << "zemvo: " << name << ": runs past clock " << limits.max_clock
            << ", the bound of a check (--max-clock): not checked to its end\n";
        return 2;
    case RecordingOutcome::over_time_bound:
        err << "zemvo: " << name << ": more processor time than the bound of a check ("
            << std::chrono::duration_cast<std::chrono::seconds>(limits.max_processor_time).count()
            << " s, --max-cpu-seconds) at clock " << report.clock << ": not checked to its end\n";
        return 1;  // a runtime failure: the same file may pass on a faster machine
    case RecordingOutcome::verified:
        break;
    }
    for (const PlayerResult& result : report.games) {
        out << result_line(result) << '\n';
    }
    if (report.checks_passed == 0) {
        // Nothing was held against a recorded state: the replay only shows the file reads.
        out << "replayed to clock " << report.clock << "; no check lines to compare\n";
    } else {
        out << "verified to clock " << report.clock << ": " << report.checks_passed
            << (report.checks_passed == 1 ? " check" : " checks") << " matched\n";
    }
    return 0;
}

RecordingReport check_recording_file(const std::string& path, const RecordingLimits& limits) {
    try {
        InputSchedule schedule(path, InputSchedule::Reading::streamed);
        return replay(schedule, limits, path == "-" ? "standard input" : path);
    } catch (const InputError& error) {
        return malformed(error.what());
    }
}

}  // namespace zemvo
