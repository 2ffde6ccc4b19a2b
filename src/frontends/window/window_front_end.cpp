// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/window/window_front_end.hpp"

#include <algorithm>
#include <clocale>
#include <string>
#include <thread>

#include "machine/pc/scan_codes.hpp"

namespace zemvo {

namespace {

using namespace std::chrono_literals;

// While the clock runs in short steps, events are looked at this often (with every sleep
// of the run-ahead below); a longer wait sleeps in SDL's event wait and wakes on the event.
// So too while a game controller is open: SDL reads it only when its events are pumped.
constexpr auto pump_interval = 4ms;
// Sleeping on the display's connection, SDL's events are pumped when the display sends
// something; on a still picture with no key, at least this often, for what SDL notices only
// then (a game controller plugged in).
constexpr auto housekeeping_interval = 250ms;
// The machine's clock runs ahead of the wall clock as RealtimeClock's pacing allows. A look
// at the keys (the title, the prompts, the pause) ends its sleep up to look_slack before its
// deadline: nothing but the look itself waits on it. A key that comes meanwhile still
// reaches the handler at once (the sleep is SDL's event wait), and the look returns with it.
constexpr auto look_slack = 2ms;
// A wait at least this long sleeps in SDL's event wait (whole milliseconds), which wakes
// the moment an event comes; a shorter one sleeps to its end and looks at the events then.
constexpr auto event_wait_floor = 8ms;
constexpr std::size_t max_logged_deliveries = 100000;

std::int64_t wall_ns(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// SDL hands X the title through the C library's character set: in the "C" locale the program
// runs in, the dash and the dot would come out as three Latin-1 letters each. A UTF-8 one is taken
// for the call alone; nothing else on the game's thread reads characters meanwhile.
void set_title(SDL_Window* window, const std::string& title) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string before = current != nullptr ? current : "C";
    bool switched = false;
    for (const char* utf8 : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, utf8) != nullptr) {
            switched = true;
            break;
        }
    }
    SDL_SetWindowTitle(window, title.c_str());
    if (switched) {
        std::setlocale(LC_CTYPE, before.c_str());
    }
}

}  // namespace

WindowFrontEnd::WindowFrontEnd(Setup setup)
    : setup_(std::move(setup)),
      clock_(setup_.unit_ns),
      screenshots_(setup_.messages),
      started_(wall_clock::now()),
      speaker_(setup_.audio, setup_.muted, setup_.open_audio),
      event_wait_(setup_.window) {
    int refresh_hz = 60;
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(setup_.window, &mode) == 0 && mode.refresh_rate >= 30 &&
        mode.refresh_rate <= 240) {
        refresh_hz = mode.refresh_rate;
    }
    frame_period_ = std::chrono::duration_cast<wall_clock::duration>(1s) / refresh_hz;
    next_frame_ = started_;
    next_pump_ = started_;
    last_pump_ = started_;
    SDL_StopTextInput();  // keys only: no text events, no input method in the way
    // Controllers already plugged in arrive as "added" events too, so they are opened there.
    draw();
}

WindowFrontEnd::~WindowFrontEnd() {
    for (auto& [id, controller] : controllers_) {
        SDL_GameControllerClose(controller);
    }
    for (Texture* texture : {&page_texture_, &enlarged_, &shrunk_texture_, &scanline_texture_}) {
        if (texture->texture != nullptr) {
            SDL_DestroyTexture(texture->texture);
        }
    }
    SDL_FreeSurface(scaled_surface_);
    strip_.reset_texture();
}

void WindowFrontEnd::clock_advanced(Machine& machine) {
    if (setup_.replay != nullptr) {
        setup_.replay->deliver_due(machine);
    }
    const std::uint64_t clock = machine.clock();
    if (wall_clock::now() - clock_.deadline(clock) > RealtimeClock::max_lag) {
        ++stats_.lag_drops;
    }
    (void)clock_.settle(clock);
    const auto due = clock_.deadline(clock);
    const bool look = previous_clock_ && clock_.is_look(clock - *previous_clock_);
    bool first_look = true;
    for (;;) {
        auto now = wall_clock::now();
        if (now >= next_pump_) {
            (void)pump(machine, now);
            next_pump_ = now + pump_interval;
        }
        held_.poll(now, pending_);
        if (setup_.hold_free && !latching_now() && held_.latched()) {
            // The game waits for a key other than play's, or is paused: the latch lets go
            // before its repeats could type into a question or a name.
            held_.release_latches(pending_);
        }
        const bool delivered = !pending_.empty();
        deliver(machine);
        show_status();
        if (quit_ || (setup_.quit_signal != nullptr && *setup_.quit_signal != 0)) {
            machine.request_stop();  // the run ends at once, the wait unfinished
            return;
        }
        // A frame with nothing new to show is neither drawn nor presented, and the next
        // keeps its place among the display's frames.
        bool differs = picture_differs(machine, now);
        if (!differs && now >= next_frame_) {
            next_frame_ += ((now - next_frame_) / frame_period_ + 1) * frame_period_;
        }
        // A frame whose drawing would make the wait end late waits for a longer wait (the
        // next comes within microseconds of game time), unless it is half a frame overdue:
        // the clock and the sound keep their time, the picture at most half a frame more.
        if (differs && now >= next_frame_ &&
            (due - now >= draw_time_ + 1ms || now >= next_frame_ + frame_period_ / 2)) {
            present(machine, now);
            quiet_ = false;
            differs = false;
            next_frame_ += frame_period_;
            if (next_frame_ <= now) {
                next_frame_ = now + frame_period_;  // frames missed in a stall are not made up
            }
        }
        // A look may run a picture's time ahead when a key ends the sleep at once on the
        // display's connection, as the page's does: the title sleeps at the picture rate.
        const bool run_on = look && event_wait_.on_display()
                                ? RealtimeClock::may_run_on_woken(due - now)
                                : RealtimeClock::may_run_on(due - now, look);
        if (now >= due || (first_look && run_on) ||
            (look && (delivered || due - now < look_slack))) {
            record_timing(clock, due, now);
            return;
        }
        first_look = false;
        auto wake = due;
        if (const auto look = next_look(machine, now, differs)) {
            wake = std::min(wake, *look);
        }
        if (const auto repeat = held_.next_repeat()) {
            wake = std::min(wake, *repeat);
        }
        wait_until(wake, machine);
    }
}

bool WindowFrontEnd::pump(Machine& machine, wall_clock::time_point now) {
    bool any = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        handle(event, machine, now);
        any = true;
    }
    // A handler may have talked to the display (a new size, fullscreen, the title).
    quiet_ = !any;
    last_pump_ = now;
    return any;
}

void WindowFrontEnd::wait_until(wall_clock::time_point wake, Machine& machine) {
    ++stats_.sleeps;
    if (event_wait_.on_display()) {
        // The sleep wakes for the display or the deadline alone: no timer pumps SDL's events
        // between (a controller aside), and a sleep that ends on its deadline pumps nothing.
        auto now = wall_clock::now();
        if (!quiet_ && pump(machine, now)) {
            next_pump_ = now + pump_interval;
            return;  // handled before the sleep: the wait looks at what they changed
        }
        wake = std::min(wake, last_pump_ + housekeeping_interval);
        if (!controllers_.empty()) {
            wake = std::min(wake, now + pump_interval);
        }
        const bool woken = event_wait_.sleep(wake);
        now = wall_clock::now();
        next_pump_ = woken || !controllers_.empty() || now >= last_pump_ + housekeeping_interval
                         ? now
                         : now + pump_interval;
        return;
    }
    const auto now = wall_clock::now();
    const auto left = wake - now;
    if (left >= event_wait_floor) {
        // SDL's wait wakes as soon as an event comes, so a key reaches the handler at once
        // even in the middle of a long wait. It counts in whole milliseconds; the rest of
        // the wait is slept below on the next pass.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() - 1;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)) != 0) {
            handle(event, machine, wall_clock::now());
            next_pump_ = wall_clock::now();  // take the rest of the queue now
        } else {
            next_pump_ = wall_clock::now() + pump_interval;  // SDL looked just now
        }
        return;
    }
    std::this_thread::sleep_until(wake);
}

void WindowFrontEnd::deliver(Machine& machine) {
    if (pending_.empty()) {
        return;
    }
    const std::int64_t now_ns = wall_ns(wall_clock::now());
    for (const std::uint8_t byte : pending_) {
        machine.deliver_scan_byte(byte);
        if (stats_.deliveries.size() < max_logged_deliveries) {
            stats_.deliveries.push_back({now_ns, byte});
        }
    }
    pending_.clear();
}

void WindowFrontEnd::handle(const SDL_Event& event, Machine& machine, wall_clock::time_point now) {
    const bool live = setup_.replay == nullptr;
    switch (event.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            quit_ = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            held_.release_all(pending_);  // the keys' releases would go to another window
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
            redraw_ = true;
            next_frame_ = now;
            break;
        default:
            break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
        redraw_ = true;
        break;
    case SDL_RENDER_DEVICE_RESET:
        // The textures went with the device; make them again.
        for (Texture* texture :
             {&page_texture_, &enlarged_, &shrunk_texture_, &scanline_texture_}) {
            if (texture->texture != nullptr) {
                SDL_DestroyTexture(texture->texture);
                texture->texture = nullptr;
            }
        }
        strip_.reset_texture();
        redraw_ = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (setup_.controls != nullptr && event.button.button == SDL_BUTTON_LEFT) {
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(setup_.window, &width, &height);
            if (const auto at = strip_.timeline_at(event.button.x, event.button.y, width, height,
                                                   setup_.font)) {
                setup_.controls->seek_to_fraction(*at);
            }
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        key(event.key, machine, now);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        add_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        remove_controller(event.cdevice.which, now);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (live) {
            const auto button = static_cast<SDL_GameControllerButton>(event.cbutton.button);
            const std::uint64_t source = HeldKeys::source_id(
                HeldKeys::Kind::pad_button, static_cast<std::uint32_t>(event.cbutton.which),
                event.cbutton.button);
            if (event.type == SDL_CONTROLLERBUTTONDOWN) {
                const std::uint8_t make =
                    button >= 0 && button < static_cast<int>(pad_button_count)
                        ? setup_.bindings.make_of_button(static_cast<PadButton>(button))
                        : make_code_of(button);
                held_.press(source, make, now, pending_, latching_now());
            } else {
                held_.release(source, pending_);
            }
        }
        break;
    case SDL_CONTROLLERAXISMOTION: {
        const bool across = event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX;
        if (!live || (!across && event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTY)) {
            break;
        }
        StickAxis& axis = sticks_[event.caxis.which][across ? 0 : 1];
        const int before = axis.held();
        const int after = axis.move(event.caxis.value);
        if (before == after) {
            break;
        }
        // One source per direction, so the stick and the d-pad share the arrows.
        auto source = [&](int direction) {
            return HeldKeys::source_id(
                HeldKeys::Kind::pad_stick, static_cast<std::uint32_t>(event.caxis.which),
                static_cast<std::uint32_t>((across ? 0 : 2) + (direction > 0)));
        };
        if (before != 0) {
            held_.release(source(before), pending_);
        }
        if (after != 0) {
            const std::uint8_t make = across ? (after < 0 ? scan::left : scan::right)
                                             : (after < 0 ? scan::up : scan::down);
            held_.press(source(after), make, now, pending_, latching_now());
        }
        break;
    }
    default:
        break;
    }
}

void WindowFrontEnd::key(const SDL_KeyboardEvent& event, Machine& machine,
                         wall_clock::time_point now) {
    const bool down = event.type == SDL_KEYDOWN;
    if (quit_) {
        return;  // the session is ending: nothing more reaches the game
    }
    if (event.repeat != 0) {
        return;  // the desktop's repeats: the typematic makes its own
    }
    if (quit_chord(event) || mute_chord(event, machine)) {
        return;
    }
    if (event.keysym.scancode == SDL_SCANCODE_F11) {
        if (down) {
            toggle_fullscreen();
        }
        return;
    }
    if (event.keysym.scancode == SDL_SCANCODE_F12) {
        if (down) {
            save_screenshot(machine, now);
        }
        return;
    }
    if (setup_.controls != nullptr &&
        setup_.controls->control_key(make_code_of(event.keysym.scancode), down)) {
        return;  // a replay's control: never the game's
    }
    if (setup_.replay != nullptr) {
        return;  // a recording plays: the keys would change its game
    }
    const std::uint64_t source = HeldKeys::source_id(
        HeldKeys::Kind::keyboard, 0, static_cast<std::uint32_t>(event.keysym.scancode));
    if (down) {
        // The key in its place plays its action's key; at a prompt it types itself.
        const std::uint8_t physical = make_code_of(event.keysym.scancode);
        const bool at_prompt =
            setup_.status != nullptr && setup_.status->prompt != LiveStatus::Prompt::none;
        held_.press(source, at_prompt ? physical : setup_.bindings.make_in_play(physical), now,
                    pending_, latching_now());
    } else {
        held_.release(source, pending_);
    }
}

bool WindowFrontEnd::latching_now() const {
    return setup_.hold_free && setup_.status != nullptr && !setup_.status->paused &&
           setup_.status->prompt == LiveStatus::Prompt::none;
}

bool WindowFrontEnd::quit_chord(const SDL_KeyboardEvent& event) {
    const SDL_Scancode scancode = event.keysym.scancode;
    if (event.type == SDL_KEYUP) {
        return swallowed_.erase(scancode) != 0;
    }
    // By the key's label, as desktops quit. Ctrl itself went to the game, which takes no
    // command from it (it does not leave a prompt); the Q, the turn key, must not follow it.
    const bool chord = (event.keysym.mod & KMOD_CTRL) != 0 &&
                       (event.keysym.sym == SDLK_q || event.keysym.sym == SDLK_c);
    if (chord) {
        swallowed_.insert(scancode);
        quit_ = true;
    }
    return chord;
}

// Ctrl+M, by its label as the quit chords: the game has no use for Ctrl with M, and the M
// must not reach the game after the Ctrl did.
bool WindowFrontEnd::mute_chord(const SDL_KeyboardEvent& event, const Machine& machine) {
    if (event.type != SDL_KEYDOWN || (event.keysym.mod & KMOD_CTRL) == 0 ||
        event.keysym.sym != SDLK_m) {
        return false;
    }
    swallowed_.insert(event.keysym.scancode);
    const bool muted = speaker_.toggle(machine.clock(), clock_.deadline(machine.clock()));
    if (setup_.muted_changed) {
        setup_.muted_changed(muted);
    }
    return true;
}

// The title bar tells what the page does not: "Zemvo — paused · auto-fire", and at the name
// prompt which keys it takes. Set only when it changes: a window manager redraws its bar.
void WindowFrontEnd::show_status() {
    if (setup_.status == nullptr || (shown_status_ && *shown_status_ == *setup_.status)) {
        return;
    }
    const LiveStatus& status = *setup_.status;
    shown_status_ = status;
    std::string title = "Zemvo";
    std::string words = status_words(status);
    if (status.prompt == LiveStatus::Prompt::name) {
        words += (words.empty() ? "" : " \u2014 ") + std::string(prompt_hint(status.prompt));
    }
    if (!words.empty()) {
        title += " \u2014 " + words;
    }
    if (title != shown_title_) {
        shown_title_ = title;
        set_title(setup_.window, shown_title_);
        quiet_ = false;
    }
}

void WindowFrontEnd::add_controller(int device_index) {
    if (SDL_IsGameController(device_index) == SDL_FALSE) {
        return;
    }
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (controllers_.contains(id)) {
        return;
    }
    if (SDL_GameController* controller = SDL_GameControllerOpen(device_index)) {
        controllers_[id] = controller;
    }
}

void WindowFrontEnd::remove_controller(SDL_JoystickID id, wall_clock::time_point now) {
    (void)now;
    const auto found = controllers_.find(id);
    if (found == controllers_.end()) {
        return;
    }
    SDL_GameControllerClose(found->second);
    controllers_.erase(found);
    sticks_.erase(id);
    held_.release_if(
        [id](std::uint64_t source) {
            const auto kind = HeldKeys::kind_of(source);
            return kind != HeldKeys::Kind::keyboard &&
                   HeldKeys::device_of(source) == (static_cast<std::uint32_t>(id) & 0xFFFFFFU);
        },
        pending_);
}

void WindowFrontEnd::speaker_changed(const Machine& machine, bool sounding) {
    speaker_.gate(machine.clock(), clock_.deadline(machine.clock()), sounding, machine.tone_hz());
}

void WindowFrontEnd::save_screenshot(const Machine& machine, wall_clock::time_point now) {
    Image image;
    PageLook look = look_at(machine, now);
    if (setup_.look.calm_flashing && image_.width != 0) {
        look.blink_shown = true;  // the page as the window shows it
        render_page(calm_.shown(), setup_.font, look, image);
    } else {
        render_page(machine.video().bytes(), setup_.font, look, image);
    }
    // In a replay the picture is of the game's clock, not of the viewer's own.
    screenshots_.save(std::move(image),
                      setup_.controls != nullptr ? setup_.controls->view().clock : machine.clock());
}

void WindowFrontEnd::toggle_fullscreen() {
    const bool fullscreen = (SDL_GetWindowFlags(setup_.window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(setup_.window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw_ = true;
}

void WindowFrontEnd::record_timing(std::uint64_t clock, wall_clock::time_point due,
                                   wall_clock::time_point now) {
    const auto lateness = std::chrono::duration_cast<std::chrono::nanoseconds>(now - due);
    if (stats_.advances == 0) {
        stats_.first_clock = clock;
        stats_.first_wall = now;
    }
    ++stats_.advances;
    stats_.last_clock = clock;
    stats_.last_wall = now;
    stats_.max_lateness = std::max(stats_.max_lateness, lateness);
    stats_.sum_lateness += lateness;
    // A tick ends with its tick delay, the one long wait of a tick: its length is from one
    // long wait's end to the next, beeps and all.
    const bool long_wait =
        previous_clock_ && clock - *previous_clock_ >= WindowStats::long_wait_units;
    if (long_wait && previous_tick_clock_) {
        const double intended = static_cast<double>(clock - *previous_tick_clock_) *
                                static_cast<double>(setup_.unit_ns);
        const double real = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - previous_tick_end_).count());
        const double error = std::abs(real / intended - 1);
        if (stats_.tick_errors.size() < 100000) {
            stats_.tick_errors.push_back(static_cast<float>(real / intended - 1));
        }
        ++stats_.ticks;
        stats_.sum_tick_error += error;
        stats_.max_tick_error = std::max(stats_.max_tick_error, error);
    }
    if (long_wait) {
        previous_tick_clock_ = clock;
        previous_tick_end_ = now;
    }
    previous_clock_ = clock;
}

}  // namespace zemvo
