// SPDX-License-Identifier: GPL-2.0-or-later
// A session's part in recordings: the check lines it writes as its keys are recorded, the
// checks it holds a replay to, and its header and end lines.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/pc/machine.hpp"
#include "recording/game_results.hpp"
#include "recording/input_file.hpp"

namespace zemvo {

struct World;

// Between the machine and its front end: at the first advance of every 2^20 units, before
// the bytes due at it are delivered, the recording gets a check line with the state's hash.
class CheckLineTap final : public FrontEnd {
public:
    CheckLineTap(FrontEnd& inner, InputRecorder& recorder) : inner_(inner), recorder_(recorder) {}
    void attach(const World& world) { world_ = &world; }
    void clock_advanced(Machine& machine) override;
    void speaker_changed(const Machine& machine, bool sounding) override {
        inner_.speaker_changed(machine, sounding);
    }

private:
    FrontEnd& inner_;
    InputRecorder& recorder_;
    const World* world_ = nullptr;
    std::uint64_t next_check_ = check_interval_units;
};

// Holds a replay to its recording's checks: the first that fails stops the run and is told.
class ReplayChecks final : public CheckListener {
public:
    ReplayChecks(const World& world, std::string name) : world_(world), name_(std::move(name)) {}
    bool check_due(Machine& machine, const InputEntry& check) override;
    // "FILE:LINE: the replay parts from the recording at clock C", once one failed.
    const std::string& failure() const { return failure_; }
    bool failed() const { return !failure_.empty(); }
    std::uint64_t failed_clock() const { return failed_clock_; }
    std::uint64_t passed() const { return passed_; }

private:
    const World& world_;
    std::string name_;
    std::string failure_;
    std::uint64_t failed_clock_ = 0;
    std::uint64_t passed_ = 0;
};

// A check of a replay whose keys reach the machine another way (the replay controls' engine
// takes them all at the start), and whether keys of its clock came before it in the file:
// the check at a stop is taken after the bytes of its clock, the others before.
struct HeldCheck {
    InputEntry check;
    bool after_keys = false;
};

// Between the machine and such a replay's front end: each held check, at its clock, told to
// the replay's checks; the first that fails stops the run.
class HeldCheckTap final : public FrontEnd {
public:
    HeldCheckTap(FrontEnd& inner, const std::vector<HeldCheck>& checks)
        : inner_(inner), checks_(checks) {}
    void attach(ReplayChecks& verifier) { verifier_ = &verifier; }
    void clock_advanced(Machine& machine) override;
    void speaker_changed(const Machine& machine, bool sounding) override {
        inner_.speaker_changed(machine, sounding);
    }

private:
    // The checks due by now: before the front end has delivered this clock's bytes, those
    // taken before them; after, the rest.
    void check_due(Machine& machine, bool bytes_delivered);

    FrontEnd& inner_;
    const std::vector<HeldCheck>& checks_;
    ReplayChecks* verifier_ = nullptr;
    std::size_t next_ = 0;
    bool failed_ = false;
};

// The header fields of a session's recording: the game's version, the delay unit, the start
// (UTC, now), the front end, and the settings a viewer sees (not the game), `settings`, as
// "NAME=VALUE" words.
std::vector<std::pair<std::string, std::string>> recording_header(std::uint64_t unit_ns,
                                                                  const std::string& front_end,
                                                                  const std::string& settings);

// The end of a recording at `clock`: "end CLOCK" and a line for each player of each game.
std::vector<std::string> recording_end(std::uint64_t clock, const std::vector<PlayerResult>& games);

}  // namespace zemvo
