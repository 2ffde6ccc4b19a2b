// SPDX-License-Identifier: GPL-2.0-or-later
// Playing in the terminal: the page drawn with the code page 437 glyphs as Unicode, the keys
// read as the PC keyboard's scan bytes, the clock held to the wall clock.
#include "frontends/terminal/terminal.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/sdl_audio/mute_switch.hpp"
#include "frontends/sdl_audio/quiet_stderr.hpp"
#include "frontends/sdl_audio/speaker_audio.hpp"
#include "frontends/shared/direction_latches.hpp"
#include "frontends/terminal/input_decoder.hpp"
#include "frontends/terminal/renderer.hpp"
#include "frontends/terminal/scan_source.hpp"
#include "frontends/terminal/tty.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/realtime_clock.hpp"
#include "recording/input_file.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

namespace terminal {

namespace {

using wall_clock = std::chrono::steady_clock;

// At most this many pictures a second: more would only cost the terminal work that nobody
// sees, since the page changes at the pace of the ticks.
constexpr auto frame_interval = std::chrono::microseconds(1000000 / 60);
// The machine runs ahead of the wall clock as RealtimeClock's pacing allows: the title
// screen looks for a key every 16 units (0.4 ms at the usual pace), and sleeping on every
// look would cost more than the game itself. A key typed during a look's sleep ends it, so
// the game sees it at once.
// While the machine runs without sleeping, the terminal is still read this often.
constexpr auto input_look_interval = std::chrono::milliseconds(2);
// How long the terminal has to answer the keyboard protocol query.
constexpr auto query_timeout = std::chrono::milliseconds(500);

// The speaker, when there is a device to play it on. The audio libraries' own words on the
// way are kept off the terminal, which has only the game's own picture on it; SDL's reason
// comes back in `why`.
std::unique_ptr<SpeakerAudio> open_audio(std::uint64_t unit_ns, std::string& why,
                                         SpeakerSettings sound) {
    const QuietStderr quiet;
    return SpeakerAudio::open(unit_ns, why, sound);
}

std::optional<wall_clock::time_point> earliest(std::optional<wall_clock::time_point> a,
                                               std::optional<wall_clock::time_point> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

// While the picture cannot be shown, the terminal is looked at this often (a resize or a key
// wakes the sleep earlier).
constexpr auto hold_look_interval = std::chrono::milliseconds(250);

// The session's state as one line: what is on, then what the prompt takes. In a replay the
// keys are its controls, so what a prompt takes is no hint there.
std::string state_line(const LiveStatus& status, bool replaying) {
    std::string line = status_words(status);
    const std::string_view hint = replaying ? std::string_view() : prompt_hint(status.prompt);
    if (!hint.empty()) {
        line += line.empty() ? "" : " \u00b7 ";
        line += hint;
    }
    return line;
}

class TerminalFrontEnd final : public FrontEnd {
public:
    TerminalFrontEnd(Tty& tty, const TerminalSetup& setup, ColourDepth depth, SpeakerAudio* audio,
                     MuteSwitch::Opener open_audio)
        : tty_(tty),
          clock_(setup.unit_ns),
          renderer_(depth, setup.look.palette, setup.look.blink),
          calm_flashing_(setup.look.calm_flashing),
          renderer_blink_(setup.look.blink),
          replay_(setup.replay),
          status_(setup.status),
          controls_(setup.controls),
          speaker_(audio, setup.mute, std::move(open_audio)),
          bindings_(setup.bindings),
          remap_(&bindings_),
          muted_changed_(setup.muted_changed),
          hold_free_(setup.hold_free) {
        renderer_.resize(tty_.size());
        decoder_.set_kitty(tty_.keyboard_protocol());
    }

    // What was typed while the terminal was being asked about its keyboard: typed before the
    // protocol was on, so its keys tell no releases.
    void take_early_input(std::string_view bytes) {
        decoder_.set_kitty(false);
        decoder_.feed(bytes, wall_clock::now(), events_);
        decoder_.set_kitty(tty_.keyboard_protocol());
    }

    void clock_advanced(Machine& machine) override {
        if (replay_ != nullptr) {
            replay_->deliver_due(machine);
        }
        wall_clock::time_point now = wall_clock::now();
        keys_.advance_to(machine.clock(), now, scan_);
        if (hold_free_ && !latching_now() && latches_.any()) {
            release_latches(now);
        }
        service(machine, now, now - last_read_ >= input_look_interval);
        hold_while_hidden(machine);
        const auto wait = clock_.settle(machine.clock());
        const bool look = clock_.is_look(machine.clock() - last_clock_);
        last_clock_ = machine.clock();
        delivered_ = false;
        if (!stop_ && !RealtimeClock::may_run_on(wait, look)) {
            for (now = wall_clock::now(); !stop_; now = wall_clock::now()) {
                // A hold moves the deadline on by the time it lasted.
                const auto deadline = clock_.deadline(machine.clock());
                if (now >= deadline || (look && delivered_)) {
                    break;
                }
                auto wake = earliest(deadline, earliest(decoder_.deadline(), keys_.next_due()));
                wake = earliest(wake, frame_due_);
                if (!tty_.wait(*wake - now)) {
                    stop_ = true;  // the terminal hung up
                    break;
                }
                service(machine, wall_clock::now(), true);
                hold_while_hidden(machine);
            }
        }
        if (stop_) {
            machine.request_stop();
        }
    }

    void speaker_changed(const Machine& machine, bool sounding) override {
        speaker_.gate(machine.clock(), clock_.deadline(machine.clock()), sounding,
                      machine.tone_hz());
    }

    int stop_signal() const { return stop_signal_; }

private:
    // A game nobody can see must not go on: a life could be lost unseen. While the terminal
    // is too small for the page, the machine's clock stands still here -- the front end does
    // not return to the game -- with the message on the terminal, until the terminal is large
    // enough again or the player quits. Keys typed meanwhile reach neither the game nor a
    // recording, and the clock drops the time held instead of racing to catch it up.
    void hold_while_hidden(Machine& machine) {
        if (stop_ || renderer_.shows_page()) {
            return;
        }
        release_all();
        deliver(machine);
        const bool sounding = machine.speaker_sounding();
        if (sounding) {
            speaker_.gate(machine.clock(), clock_.deadline(machine.clock()), false,
                          machine.tone_hz());
        }
        holding_ = true;
        while (!stop_ && !renderer_.shows_page()) {
            draw(machine, wall_clock::now());
            auto wake = earliest(wall_clock::now() + hold_look_interval, decoder_.deadline());
            wake = earliest(wake, frame_due_);
            if (!tty_.wait(*wake - wall_clock::now())) {
                stop_ = true;
                break;
            }
            service(machine, wall_clock::now(), true);
        }
        holding_ = false;
        release_all();
        scan_.clear();  // nothing of the hold reaches the game
        clock_.restart(machine.clock());
        if (sounding) {
            speaker_.gate(machine.clock(), clock_.deadline(machine.clock()), true,
                          machine.tone_hz());
        }
    }

    bool replaying() const { return replay_ != nullptr && !replay_->finished(); }

    void service(Machine& machine, wall_clock::time_point now, bool look) {
        take_signals(machine);
        if (look) {
            if (!tty_.read_available(input_)) {
                stop_ = true;
            }
            last_read_ = now;
        }
        if (!input_.empty()) {
            decoder_.feed(input_, now, events_);
            input_.clear();
        }
        decoder_.expire(now, events_);
        for (const InputEvent& event : events_) {
            take_event(machine, event, now);
        }
        events_.clear();
        if (!holding_) {
            keys_.poll(now, scan_);
            deliver(machine);
        }
        draw(machine, now);
    }

    void take_event(Machine& machine, const InputEvent& event, wall_clock::time_point now) {
        switch (event.kind) {
        case InputEvent::Kind::key:
            if (controls_ != nullptr && !holding_ &&
                controls_->control_key(event.make, event.action != KeyAction::release)) {
                break;  // a replay's control: never the game's
            }
            // A replay plays its own keys; the keyboard joins in once it has ended. While
            // the game is held, keys go nowhere.
            if (!replaying() && !holding_) {
                to_game(bound(event), event.action, now);
            }
            break;
        case InputEvent::Kind::mute: {
            const bool muted = speaker_.toggle(machine.clock(), clock_.deadline(machine.clock()));
            if (muted_changed_) {
                muted_changed_(muted);
            }
            break;
        }
        case InputEvent::Kind::quit:
            stop_ = true;
            break;
        case InputEvent::Kind::suspend:
            suspend(machine);
            break;
        case InputEvent::Kind::focus_out:
            // Keys let go of in another window tell no release here.
            release_all();
            break;
        case InputEvent::Kind::focus_in:
        case InputEvent::Kind::keyboard_flags:
        case InputEvent::Kind::device_attributes:
            break;
        }
    }

    // The PC key a key event plays: its action's key during play and the pause, itself at
    // the prompts; a key comes up as the key it went down as.
    // Presses of a direction latch now: hold-free, in play and not paused.
    bool latching_now() const {
        return hold_free_ && status_ != nullptr && !status_->paused &&
               status_->prompt == LiveStatus::Prompt::none;
    }

    // A key for the game; with hold-free in play a direction's press latches or lets go,
    // and each latch is held as a press the kitty protocol tells, with the PC's typematic.
    void to_game(std::uint8_t make, KeyAction action, wall_clock::time_point now) {
        if (!latching_now() || !DirectionLatches::is_direction(make)) {
            keys_.key(make, action, now, scan_);
            return;
        }
        bool fresh = false;
        bool together = false;
        switch (action) {
        case KeyAction::press:
            fresh = !direction_down_[make];
            direction_down_[make] = true;
            for (std::size_t other = 0; other < direction_down_.size(); ++other) {
                together = together || (other != make && direction_down_[other]);
            }
            break;
        case KeyAction::release:
            direction_down_[make] = false;
            break;
        case KeyAction::repeat:
            break;
        case KeyAction::tap: {
            // The terminal's own auto-repeat comes faster than anyone taps; two directions
            // that come that close together were pressed at once.
            std::optional<wall_clock::time_point>& last = last_tap_[make];
            fresh = !last || now - *last > ScanSource::repeat_window;
            last = now;
            for (std::size_t other = 0; other < last_tap_.size(); ++other) {
                together = together || (other != make && last_tap_[other] &&
                                        now - *last_tap_[other] <= ScanSource::repeat_window);
            }
            break;
        }
        }
        if (fresh) {
            for (const DirectionLatches::Change& change : latches_.press(make, together)) {
                keys_.key(change.make, change.down ? KeyAction::press : KeyAction::release, now,
                          scan_);
            }
        }
    }

    // The latches let go: the game waits for a key other than play's, or is paused.
    void release_latches(wall_clock::time_point now) {
        for (const DirectionLatches::Change& change : latches_.release_all()) {
            keys_.key(change.make, KeyAction::release, now, scan_);
        }
    }

    std::uint8_t bound(const InputEvent& event) {
        const bool at_prompt = status_ != nullptr && status_->prompt != LiveStatus::Prompt::none;
        switch (event.action) {
        case KeyAction::press:
        case KeyAction::repeat:
            return remap_.down(event.make, at_prompt);
        case KeyAction::release:
            return remap_.up(event.make);
        case KeyAction::tap:
            break;
        }
        return remap_.tap(event.make, at_prompt);
    }

    void take_signals(Machine& machine) {
        const SignalNews news = tty_.take_signals();
        if (news.stop_signal != 0) {
            stop_ = true;
            stop_signal_ = news.stop_signal;
        }
        if (news.suspend) {
            suspend(machine);
        }
        if (news.continued) {
            release_all();
            tty_.retake();
            renderer_.resize(tty_.size());
        }
        if (news.resized) {
            renderer_.resize(tty_.size());
        }
    }

    void suspend(Machine& machine) {
        // No key may stay down while the game is away; the clock drops the time it was.
        release_all();
        deliver(machine);
        tty_.suspend();
        renderer_.resize(tty_.size());
        frame_due_.reset();
    }

    void release_all() {
        keys_.release_all(scan_);
        remap_.forget();
    }

    void deliver(Machine& machine) {
        delivered_ = delivered_ || !scan_.empty();
        for (const std::uint8_t byte : scan_) {
            machine.deliver_scan_byte(byte);
        }
        scan_.clear();
    }

    void draw(const Machine& machine, wall_clock::time_point now) {
        const bool status_changed =
            status_ != nullptr && (!last_status_ || *status_ != *last_status_);
        // A replay's timeline goes where the state line goes, the state after it.
        const std::string timeline =
            controls_ != nullptr ? timeline_words(controls_->view()) : std::string();
        if (status_changed || timeline != last_timeline_) {
            const bool replaying = controls_ != nullptr && controls_->view().replaying;
            const std::string state = status_ != nullptr ? state_line(*status_, replaying) : "";
            renderer_.set_state(timeline.empty() || state.empty() ? timeline + state
                                                                  : timeline + " \u00b7 " + state);
            if (status_ != nullptr) {
                last_status_ = *status_;
            }
            last_timeline_ = timeline;
        }
        // Calm flashing draws its own page: blinking in its slow phase resolved into the
        // cells, colour changes held back.
        const Renderer::PageBytes& page =
            calm_flashing_ ? calm_page(machine, now) : machine.video().bytes();
        if (!renderer_.pending(page)) {
            frame_due_.reset();
            return;
        }
        if (drawn_ && now - last_frame_ < frame_interval) {
            frame_due_ = last_frame_ + frame_interval;
            return;
        }
        out_.clear();
        renderer_.frame(page, out_);
        if (!tty_.write_all(out_)) {
            stop_ = true;
        }
        last_frame_ = now;
        drawn_ = true;
        frame_due_.reset();
    }

    const Renderer::PageBytes& calm_page(const Machine& machine, wall_clock::time_point now) {
        const double since_ms = std::chrono::duration<double, std::milli>(now - started_).count();
        const bool blink_shown =
            static_cast<long long>(std::floor(since_ms / calm_blink_half_period_ms)) % 2 == 0;
        return calm_.update(machine.video().bytes(), blink_shown, renderer_blink_, since_ms);
    }

    Tty& tty_;
    RealtimeClock clock_;
    Renderer renderer_;
    bool calm_flashing_;
    BlinkChoice renderer_blink_ = BlinkChoice::blink;
    CalmPage calm_;
    wall_clock::time_point started_ = wall_clock::now();
    InputDecoder decoder_;
    ScanSource keys_;
    InputSchedule* replay_;
    const LiveStatus* status_;
    std::optional<LiveStatus> last_status_;  // as last handed to the renderer
    ReplayControls* controls_;
    std::string last_timeline_;
    MuteSwitch speaker_;
    KeyBindings bindings_;
    KeyRemap remap_;
    std::function<void(bool)> muted_changed_;
    // Hold-free movement: the latches, the directions a kitty terminal tells down, and each
    // direction's last tap from a terminal that tells no releases (to tell its own
    // auto-repeat from a second press).
    bool hold_free_;
    DirectionLatches latches_;
    std::array<bool, 128> direction_down_{};
    std::array<std::optional<wall_clock::time_point>, 128> last_tap_{};

    std::string input_;
    std::vector<InputEvent> events_;
    std::vector<std::uint8_t> scan_;
    std::string out_;
    wall_clock::time_point last_read_{};
    wall_clock::time_point last_frame_{};
    std::optional<wall_clock::time_point> frame_due_;
    std::uint64_t last_clock_ = 0;  // the machine's clock at the last advance
    bool delivered_ = false;        // scan bytes reached the machine in this advance
    bool drawn_ = false;
    bool stop_ = false;
    bool holding_ = false;
    int stop_signal_ = 0;
};

}  // namespace

}  // namespace terminal

int play_in_terminal(const TerminalSetup& setup, const LiveRun& run, std::ostream& err) {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        throw TerminalUnusable("standard input and output must be a terminal");
    }
    if (const char* term = std::getenv("TERM");
        term != nullptr && std::string_view(term) == "dumb") {
        throw TerminalUnusable("a dumb terminal (TERM=dumb) cannot draw the game");
    }

    // What the session has to say is held until the terminal is back to its own screen.
    std::ostringstream session_err;
    std::unique_ptr<SpeakerAudio> audio;
    // Muted, the device is opened only when the mute chord first turns the sound on.
    const auto open_audio = [&audio, &setup](std::ostream& to) -> SpeakerAudio* {
        std::string why;
        audio = terminal::open_audio(setup.unit_ns, why, setup.sound);
        if (!audio) {
            to << "zemvo: no sound (" << why << "); playing silently\n";
        }
        return audio.get();
    };
    if (!setup.mute) {
        open_audio(err);
    }

    int status = 0;
    int stop_signal = 0;
    {
        terminal::Tty tty(STDIN_FILENO, STDOUT_FILENO);
        std::string early_input;
        tty.start_keyboard_protocol(terminal::query_timeout, early_input);
        terminal::TerminalFrontEnd front_end(
            tty, setup, terminal::colour_depth_from(std::getenv("COLORTERM"), std::getenv("TERM")),
            audio.get(), [&open_audio, &session_err] { return open_audio(session_err); });
        front_end.take_early_input(early_input);
        status = run(front_end, session_err);
        stop_signal = front_end.stop_signal();
    }
    err << session_err.str();
    err.flush();
    if (stop_signal != 0) {
        // Ended by a signal: end as that signal does, now that the terminal is given back, so
        // whoever sent it sees it took effect.
        std::signal(stop_signal, SIG_DFL);
        std::raise(stop_signal);
    }
    return status;
}

}  // namespace zemvo
