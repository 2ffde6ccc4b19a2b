// SPDX-License-Identifier: GPL-2.0-or-later
// A --replay with its controls: the session's game run by the replay engine, shown by the
// viewer on the live front end.
#pragma once

#include <memory>
#include <vector>

#include "app/session.hpp"
#include "frontends/shared/live_status.hpp"
#include "machine/pc/machine.hpp"
#include "replay/replay_controls.hpp"
#include "replay/replay_engine.hpp"
#include "replay/replay_viewer.hpp"

namespace zemvo {

// The keys of the session's --replay (or --input) file, all of them, in order.
std::vector<ReplayKey> replay_keys(Session& session);

// The session's game as the engine runs it: `game` (the session's run on a front end, with
// what the run writes at its end), the status and score it shows, its dump.
ReplayGame replay_game(Session& session, LiveRun game);

class ReplayTheatre {
public:
    // Forks the engine: before any display or sound device is opened. Throws SessionError.
    ReplayTheatre(Session& session, const Options& options, LiveRun game);

    // The front end's run: the viewer.
    LiveRun run();
    ReplayControls* controls() { return viewer_.get(); }
    LiveStatus* status() { return &status_; }

private:
    LiveStatus status_;
    std::unique_ptr<ReplayEngine> engine_;
    std::unique_ptr<ReplayViewer> viewer_;
};

}  // namespace zemvo
