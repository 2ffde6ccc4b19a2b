// SPDX-License-Identifier: GPL-2.0-or-later
// The one session builder: every run of the game -- headless, window, terminal, browser --
// is wired here, so that each checks its files, chooses its record and records its keys the
// same way.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "app/options.hpp"
#include "frontends/shared/live_status.hpp"
#include "machine/pc/machine.hpp"
#include "recording/first_read_store.hpp"
#include "recording/game_results.hpp"
#include "recording/input_file.hpp"
#include "recording/recording_session.hpp"
#include "screen/key_waits.hpp"

namespace zemvo {

struct World;

inline constexpr int exit_done = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// A run that cannot start: the whole message (with "zemvo: ") and the exit status.
class SessionError : public std::runtime_error {
public:
    SessionError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

enum class SessionKind {
    headless,     // to the --until clock, keys from --input, a record only with --scores
    interactive,  // until the player quits, keys live or from --replay, the usual record
};

class Session final : private KeyWaitListener {
public:
    // Checks every file the options name (an input file is read through once, so a bad line
    // is told before anything starts) and chooses the record: the input file's own block,
    // `record_place` when given (the browser's storage), --scores, or for interactive runs
    // the usual place. Reads the record once, so that a recording starts with the block the
    // start-up will see. Throws SessionError.
    Session(const Options& options, SessionKind kind, BlockStore* record_place = nullptr);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The keys of --input or --replay, for the front end to deliver as the clock reaches
    // them; null when there are none.
    InputSchedule* input() { return input_.get(); }

    // Runs the game on `front_end` until the stop clock or until the front end stops it,
    // recording the keys with --record. Messages of the run (a recording that cannot be
    // written) go to `messages`. Returns the exit status.
    int run(FrontEnd& front_end, std::ostream& messages);

    // The machine and the world of the run, from its start on (null before).
    const Machine* machine() const { return machine_.get(); }
    const World* world() const { return world_.get(); }
    // Flushes the recording so far, so that it can be read while the run goes on.
    void flush_recording();
    // The lines that would end the recording if the run ended now ("# end CLOCK", the games
    // so far), for a recording taken while the run goes on.
    std::string recording_end_now() const;
    // The checks of a replay whose keys the front end takes from the schedule all at once:
    // held to the run as it reaches their clocks. Given before run().
    void hold_replay_checks(std::vector<HeldCheck> checks) { held_checks_ = std::move(checks); }
    // The front end a recording names in its header ("window", "terminal", "browser");
    // headless sessions say "headless". Given before run().
    void set_front_end_name(std::string name) { front_end_name_ = std::move(name); }

    // What a live front end shows besides the page, kept up to date as the game runs (an
    // interactive session only; a headless run keeps none).
    const LiveStatus& status() const { return status_; }
    LiveStatus& status() { return status_; }

private:
    class StatusTap;
    void wait_began(KeyWait wait, int row, int column, int length) override;
    void wait_ended(KeyWait wait) override;

    Options options_;
    SessionKind kind_;
    std::unique_ptr<BlockStore> own_store_;
    std::unique_ptr<FirstReadStore> record_;
    std::unique_ptr<InputSchedule> input_;
    std::unique_ptr<InputRecorder> recorder_;
    std::unique_ptr<StatusTap> tap_;
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<World> world_;
    std::unique_ptr<GameResults> games_;
    std::vector<HeldCheck> held_checks_;
    std::string front_end_name_;
    LiveStatus status_;
};

// A headless run to the --until clock; the dump goes to `out` for "-". Returns the exit
// status; messages go to `err`.
int run_headless(const Options& options, std::ostream& out, std::ostream& err);

// Writes the run's state at its end as the --dump file asks, for an interactive run (to set
// beside the dump of a headless replay of its recording). Returns the exit status.
int write_final_dump(const Session& session, const std::string& path, std::ostream& err);

}  // namespace zemvo
