// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/live.hpp"

#include <unistd.h>

#include <optional>

#include "app/replay_theatre.hpp"
#include "app/session.hpp"
#include "frontends/terminal/terminal.hpp"
#include "frontends/window/window.hpp"
#include "render/font.hpp"

namespace zemvo {

namespace {

// What every live front end does with itself once it is set up: the game's run, then the
// state at its end where --dump asks for it.
LiveRun session_on(Session& session, const Options& options) {
    return [&session, &options](FrontEnd& front_end, std::ostream& messages) {
        int status = session.run(front_end, messages);
        if (options.dump) {
            const int dumped = write_final_dump(session, *options.dump, messages);
            status = status == exit_done ? dumped : status;
        }
        return status;
    };
}

// The speaker of a live front end: the soft cone at full volume unless told otherwise.
SpeakerSettings live_sound(const Options& options) {
    return SpeakerSettings{options.speaker.value_or(SpeakerModel::soft),
                           options.volume.value_or(100)};
}

// What the window and the terminal take of the options and the session alike. A replay
// plays with its controls: its game runs in the replay engine, forked here, before the
// front end opens; the run to hand the front end is returned.
template <typename Setup>
LiveRun set_up_live(Setup& setup, const Options& options, Session& session,
                    std::optional<ReplayTheatre>& theatre) {
    setup.unit_ns = options.unit_ns;
    setup.mute = options.mute;
    setup.look = options.look;
    setup.sound = live_sound(options);
    setup.replay = session.input();
    setup.status = &session.status();
    setup.bindings = options.bindings;
    if (options.replay) {
        theatre.emplace(session, options, session_on(session, options));
        setup.replay = nullptr;
        setup.status = theatre->status();
        setup.controls = theatre->controls();
    }
    LiveStatus* shown = theatre ? theatre->status() : &session.status();
    setup.muted_changed = [shown](bool muted) { shown->muted = muted; };
    return theatre ? theatre->run() : session_on(session, options);
}

int in_window(const Options& options, Session& session, std::ostream& err) {
    WindowSetup setup;
    try {
        setup.font = options.font ? load_font_file(*options.font) : builtin_font();
    } catch (const FontError& error) {
        err << "zemvo: " << setting_said(options, "font") << ": " << error.what() << '\n';
        return exit_usage;
    }
    session.set_front_end_name("window");
    setup.hold_free = options.hold_free;
    setup.scaling = options.scale == ScaleChoice::integer ? Scaling::integer : Scaling::fit;
    std::optional<ReplayTheatre> theatre;
    LiveRun run = set_up_live(setup, options, session, theatre);
    return play_in_window(std::move(setup), run, err);
}

int in_terminal(const Options& options, Session& session, std::ostream& err) {
    TerminalSetup setup;
    session.set_front_end_name("terminal");
    setup.hold_free = options.hold_free;
    std::optional<ReplayTheatre> theatre;
    LiveRun run = set_up_live(setup, options, session, theatre);
    try {
        return play_in_terminal(setup, run, err);
    } catch (const TerminalUnusable& error) {
        // "front-end = tty" of the config file is told at its line.
        err << "zemvo: "
            << (options.from_file.contains("front-end") ? setting_said(options, "front-end")
                                                        : "--tty")
            << ": " << error.what() << '\n';
        return exit_failure;
    }
}

}  // namespace

int play_live(const Options& options, std::ostream& err) {
    // The front end is chosen first: a run with nowhere to play touches no file.
    FrontEndChoice chosen = options.front_end;
    if (chosen == FrontEndChoice::automatic || chosen == FrontEndChoice::headless) {
        if (window_available()) {
            chosen = FrontEndChoice::window;
        } else if (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0) {
            chosen = FrontEndChoice::terminal;
        } else {
            err << "zemvo: no display and no terminal to play on (try zemvo --headless)\n";
            return exit_failure;
        }
    }
    if (chosen == FrontEndChoice::terminal && options.replay && *options.replay == "-") {
        err << "zemvo: --replay: - (standard input) is where the terminal's keys come from\n";
        return exit_usage;
    }
    std::optional<Session> session;
    try {
        session.emplace(options, SessionKind::interactive);
    } catch (const SessionError& error) {
        err << error.what() << '\n';
        return error.status();
    }
    if (options.replay && options.record) {
        // A replay can be sought back and forth: it has no one line of keys to record.
        err << "zemvo: --record: a replay is not recorded again (copy its file instead)\n";
        return exit_usage;
    }
    try {
        return chosen == FrontEndChoice::window ? in_window(options, *session, err)
                                                : in_terminal(options, *session, err);
    } catch (const SessionError& error) {
        err << error.what() << '\n';
        return error.status();
    }
}

}  // namespace zemvo
