// SPDX-License-Identifier: GPL-2.0-or-later
// The replay engine: a recording's game run headless in processes of its own, so that the
// viewer can go back in it exactly.
//
// The game is straight-line code whose state lives on its call stack as much as in its
// world, so a snapshot of it is a copy of a whole process: each snapshot is a paused fork of
// the engine (copy-on-write, so it costs only the pages the game has written since), taken
// at the first clock advance at or past each multiple of the snapshot interval. Seeking
// resumes the nearest snapshot at or before the target -- it forks again, so the snapshot
// stays -- and runs the copy forward headless; the engine that was running ends. The
// processes talk over sequenced-packet sockets, one per process, and each ends when its
// socket's other end closes, so none outlives the viewer. A first process, forked before the
// game starts (and before any display is opened), is the snapshot of the start.
//
// Each process runs the game on its one thread; the viewer's process runs none.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frontends/shared/live_status.hpp"
#include "machine/pc/machine.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

// One scan byte of a recording, at the clock it is delivered.
struct ReplayKey {
    std::uint64_t clock = 0;
    std::uint8_t byte = 0;
};

// What the engine reads of the game at each advance.
struct GameView {
    LiveStatus status;
    std::uint16_t score = 0;
    bool player_dead = false;  // the life is ending: its death is under way
};

// The game, as the session builds it: run from its start on a front end until that front
// end stops it; read at each advance; dumped.
struct ReplayGame {
    std::function<int(FrontEnd& front_end, std::ostream& messages)> run;
    std::function<GameView()> view;
    std::function<std::string()> dump;
};

// What the engine runs to: the first advance at or past `target`, or earlier when one of the
// `until` events happens or the wall-time budget is spent.
struct ReplayRun {
    enum Until : std::uint32_t {
        nothing = 0,
        death = 1U << 0U,       // a life's death begins
        name_entry = 1U << 1U,  // the name prompt comes up
        tick = 1U << 2U,        // a wait longer than a look at the key queue (a tick's end)
    };
    std::uint64_t target = 0;
    std::uint32_t until = nothing;
    std::uint64_t budget_ns = 0;          // 0: no limit
    std::vector<std::uint8_t> live_keys;  // delivered at the next advance (after the recording)
};

// Why a run stopped, and the machine's state there.
struct ReplayStop {
    // `sounds` is the engine's own: a run goes on past it.
    enum class Why : std::uint32_t { target, death, name_entry, tick, budget, sounds, ended };
    Why why = Why::target;
    std::uint64_t clock = 0;
    std::array<std::uint8_t, page_bytes> page{};
    Cursor cursor;
    bool cursor_visible = false;
    GameView game;
    bool speaker_sounding = false;
    std::uint16_t timer_divisor = 0;
    // The speaker's changes since the last stop, each at its clock.
    struct Sound {
        std::uint64_t clock = 0;
        bool sounding = false;
        std::uint16_t divisor = 0;
    };
    std::vector<Sound> sounds;
};

class ReplayEngine {
public:
    struct Limits {
        std::uint64_t interval_units = 1ULL << 22U;  // between snapshots, at first
        // When more are kept, the interval doubles and every other one goes.
        std::size_t max_snapshots = 128;
    };

    // Forks the engine's first process, the start of the game. Throws std::runtime_error
    // when the system gives no process or socket.
    ReplayEngine(std::vector<ReplayKey> keys, ReplayGame game, Limits limits);
    ReplayEngine(std::vector<ReplayKey> keys, ReplayGame game)
        : ReplayEngine(std::move(keys), std::move(game), Limits{}) {}
    ~ReplayEngine();
    ReplayEngine(const ReplayEngine&) = delete;
    ReplayEngine& operator=(const ReplayEngine&) = delete;

    // Runs the game on from where it stands (from the start the first time).
    const ReplayStop& run(const ReplayRun& request);
    // Makes the game stand at the first advance at or past `target`, exactly as a headless
    // run to that clock stops: from the running engine when it is not past it, else from
    // the nearest snapshot before. With a budget, it may stop short (why == budget): call
    // again with the same target to go on.
    const ReplayStop& seek(std::uint64_t target, std::uint64_t budget_ns = 0);
    // The game's dump where it stands.
    std::string dump();
    // Ends the running game as a closed window does; returns its exit status, and what it
    // said goes to `messages`.
    int finish(std::ostream& messages);

    bool started() const { return started_; }
    const ReplayStop& stop() const { return stop_; }
    std::uint64_t end_clock() const { return keys_end_; }

    struct SnapshotInfo {
        std::uint64_t clock = 0;
        pid_t pid = 0;
    };
    std::vector<SnapshotInfo> snapshots() const;
    std::uint64_t interval_units() const { return interval_; }
    // The processes of the engine: its snapshots and the one that runs.
    std::vector<pid_t> processes() const;

private:
    struct Snapshot {
        std::uint64_t clock = 0;
        int socket = -1;
        pid_t pid = 0;
        bool start = false;  // the first process: the game not begun
    };
    void resume(const Snapshot& snapshot);
    void keep(std::uint64_t clock, int socket, pid_t pid);
    void thin();
    std::uint64_t next_snapshot_clock(std::uint64_t after) const;

    std::uint64_t keys_end_ = 0;
    std::uint64_t interval_;
    std::size_t max_snapshots_;
    std::vector<Snapshot> snapshots_;  // by clock; the first is the start
    int active_ = -1;
    pid_t active_pid_ = 0;
    // A game that ended by itself (a recording's check failed): what its run returned and
    // said, for finish().
    std::optional<int> ended_status_;
    std::string ended_messages_;
    bool started_ = false;  // the running process has begun the game
    ReplayStop stop_;
    std::uint64_t previous_clock_ = 0;  // the advance before the one the game stands at
};

}  // namespace zemvo
