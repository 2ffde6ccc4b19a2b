// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/replay_theatre.hpp"

#include <optional>
#include <stdexcept>

#include "capture/dump.hpp"
#include "screen/world.hpp"

namespace zemvo {

// Turns a session's input into keys for the replay engine and sets a viewer over that engine. The
// constructor drains the input, giving the bytes to the engine and the recorded checks back to the
// session. The session's own run goes to the engine, while run() hands the live front end to the
// viewer.
std::vector<ReplayKey> replay_keys(Session& session) {
    std::vector<ReplayKey> keys;
    InputSchedule* input = session.input();
    if (input == nullptr) {
        return keys;
    }
    InputEntry entry;
    // A recording's checks stay with the session, which holds the game to them as it goes.
    std::vector<HeldCheck> checks;
    std::optional<std::uint64_t> last_key_time;
    while (input->take(entry)) {
        if (entry.check) {
            // The flag says whether a key came earlier at the same time: a key at 500, then a
            // check at 500, gives true; a check before any key gives false, since an empty
            // optional equals no time.
            checks.push_back({entry, last_key_time == entry.time});
            continue;
        }
        last_key_time = entry.time;
        for (const std::uint8_t byte : entry.bytes) {
            keys.push_back({entry.time, byte});
        }
    }
    session.hold_replay_checks(std::move(checks));
    return keys;
}

ReplayGame replay_game(Session& session, LiveRun game) {
    ReplayGame replay;
    replay.run = std::move(game);
    // Holds the session by reference, so the session must outlive this callback.
    replay.view = [&session] {
        GameView view;
        view.status = session.status();
        if (const World* world = session.world()) {
            view.score = world->state.score;
            view.player_dead = world->state.player_dead == 1;
            view.status.auto_fire = world->state.auto_fire != 0;
        }
        return view;
    };
    replay.dump = [&session] {
        return session.world() != nullptr ? dump_json(*session.world()) : std::string();
    };
    return replay;
}

ReplayTheatre::ReplayTheatre(Session& session, const Options& options, LiveRun game)
    : status_(session.status()) {
    // The session sets its own muted flag only in Session::run, too late for this copy.
    status_.muted = options.mute;
    try {
        engine_ = std::make_unique<ReplayEngine>(replay_keys(session),
                                                 replay_game(session, std::move(game)));
    } catch (const std::runtime_error& error) {
        throw SessionError(exit_failure, std::string("zemvo: --replay: ") + error.what());
    }
    ReplayViewer::Setup setup;
    setup.unit_ns = options.unit_ns;
    setup.status = &status_;
    viewer_ = std::make_unique<ReplayViewer>(*engine_, setup);
}

LiveRun ReplayTheatre::run() {
    // Captures this theatre, which must outlive the returned callable.
    return [this](FrontEnd& front_end, std::ostream& messages) {
        return viewer_->run(front_end, messages);
    };
}

}  // namespace zemvo
