// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/window/window_front_end.hpp"

#include <algorithm>
#include <bit>
#include <clocale>
#include <string>
#include <thread>

#include "machine/pc/scan_codes.hpp"
#include "machine/render/name_slots.hpp"
#include "machine/window/picture.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

namespace {

using namespace std::chrono_literals;

// While the clock runs in short steps, events are looked at this often (with every sleep
// of the run-ahead below); a longer wait sleeps in SDL's event wait and wakes on the event.
constexpr auto pump_interval = 4ms;
// The machine's clock may run this far ahead of the wall clock before the front end sleeps:
// nobody sees 4 ms, and the title's idle loop, which waits 16 units (0.4 ms) at a time,
// then wakes the process 250 times a second instead of 2500. Every longer wait still ends
// on its deadline, and the deadlines are counted from one origin, so the clock never drifts.
constexpr auto run_ahead = 4ms;
// A look at the keys (the title, the prompts, the pause: 16 units, 0.4 ms, at a time) may
// run this far ahead, so that a waiting game sleeps about a hundred times a second instead
// of 250, and ends its sleep up to look_slack before its deadline: nothing but the look
// itself waits on it. A key that comes meanwhile still reaches the handler at once (the
// sleep is SDL's event wait), and the look returns with it.
constexpr auto look_run_ahead = 12ms;
constexpr auto look_slack = 2ms;
constexpr auto longest_look = 1ms;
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
      look_units_(std::max<std::uint64_t>(
          1, static_cast<std::uint64_t>(std::chrono::nanoseconds(longest_look).count()) /
                 std::max<std::uint64_t>(1, setup_.unit_ns))),
      speaker_(setup_.audio, setup_.muted, setup_.open_audio) {
    int refresh_hz = 60;
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(setup_.window, &mode) == 0 && mode.refresh_rate >= 30 &&
        mode.refresh_rate <= 240) {
        refresh_hz = mode.refresh_rate;
    }
    frame_period_ = std::chrono::duration_cast<wall_clock::duration>(1s) / refresh_hz;
    next_frame_ = started_;
    next_pump_ = started_;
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
    const bool look = previous_clock_ && clock - *previous_clock_ <= look_units_;
    bool first_look = true;
    for (;;) {
        auto now = wall_clock::now();
        if (now >= next_pump_) {
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) {
                handle(event, machine, now);
            }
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
            differs = false;
            next_frame_ += frame_period_;
            if (next_frame_ <= now) {
                next_frame_ = now + frame_period_;  // frames missed in a stall are not made up
            }
        }
        if (now >= due || (first_look && due - now < (look ? look_run_ahead : run_ahead)) ||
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

void WindowFrontEnd::wait_until(wall_clock::time_point wake, Machine& machine) {
    ++stats_.sleeps;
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

PageLook WindowFrontEnd::look_at(const Machine& machine, wall_clock::time_point now) const {
    PageLook look =
        page_look(machine, std::chrono::duration<double, std::milli>(now - started_).count(),
                  setup_.look.calm_flashing);
    look.palette = &palette_colours(setup_.look.palette);
    look.bright_background = setup_.look.blink == BlinkChoice::bright;
    return look;
}

bool WindowFrontEnd::picture_differs(const Machine& machine, wall_clock::time_point now) const {
    // Calm flashing holds colour changes back by time, and a replay's timeline moves on its
    // own: those are looked at every frame, as the picture always was.
    if (redraw_ || setup_.look.calm_flashing || setup_.controls != nullptr ||
        name_slots() != shown_slots_) {
        return true;
    }
    // The strip tells the session's state: it changes only with it.
    if ((setup_.status == nullptr) != !strip_status_ ||
        (setup_.status != nullptr && *setup_.status != *strip_status_)) {
        return true;
    }
    return changes_.differs(machine.video().bytes(), look_at(machine, now));
}

std::optional<CellRect> WindowFrontEnd::name_slots() const {
    if (setup_.status == nullptr || setup_.status->prompt != LiveStatus::Prompt::name) {
        return std::nullopt;
    }
    const LiveStatus& status = *setup_.status;
    return CellRect{status.prompt_row, status.prompt_column, 1, status.prompt_length};
}

std::optional<WindowFrontEnd::wall_clock::time_point> WindowFrontEnd::next_look(
    const Machine& machine, wall_clock::time_point now, bool differs) const {
    if (differs) {
        // A frame held back for a longer wait wakes nobody until it is overdue.
        return now < next_frame_ ? next_frame_ : next_frame_ + frame_period_ / 2;
    }
    const auto turn_ms =
        next_look_turn_ms(std::chrono::duration<double, std::milli>(now - started_).count(),
                          changes_.blinking(), machine.cursor_visible());
    if (!turn_ms) {
        return std::nullopt;  // a still page: nothing to show until the game changes it
    }
    // A microsecond past the turn, so that the look has surely turned when the wait ends.
    return started_ +
           std::chrono::ceil<wall_clock::duration>(
               std::chrono::duration<double, std::milli>(*turn_ms)) +
           1us;
}

void WindowFrontEnd::present(const Machine& machine, wall_clock::time_point now) {
    PageLook look = look_at(machine, now);
    // Calm flashing shows its own page: blinking resolved into the cells, colour changes
    // held back; it is then drawn as it stands.
    const std::array<std::uint8_t, page_bytes>& bytes =
        setup_.look.calm_flashing
            ? calm_.update(machine.video().bytes(), look.blink_shown, setup_.look.blink,
                           std::chrono::duration<double, std::milli>(now - started_).count())
            : machine.video().bytes();
    if (setup_.look.calm_flashing) {
        look.blink_shown = true;
    }
    // The name prompt's slots, drawn apart while it is up, are drawn with all of the page
    // when it comes and goes.
    if (redraw_ || name_slots() != shown_slots_) {
        changes_.forget();
        shown_slots_ = name_slots();
    }
    const bool strip_changed = strip_.update(setup_.status, setup_.controls);
    strip_status_ =
        setup_.status != nullptr ? std::optional<LiveStatus>(*setup_.status) : std::nullopt;
    if (!changes_.differs(bytes, look) && !strip_changed) {
        return;
    }
    std::vector<CellRect> cells = changes_.take(bytes, look);
    std::array<bool, page_rows> rows{};
    for (const CellRect& rect : cells) {
        std::fill_n(rows.begin() + rect.row, rect.rows, true);
    }
    for (int row = 0; row < page_rows; ++row) {
        if (rows[static_cast<std::size_t>(row)]) {
            render_page(bytes, setup_.font, look, image_, row, row + 1);
        }
    }
    if (shown_slots_ && shown_slots_->row >= 0 && shown_slots_->row < page_rows &&
        rows[static_cast<std::size_t>(shown_slots_->row)]) {
        draw_slots_apart(bytes, setup_.font, shown_slots_->row, shown_slots_->column,
                         shown_slots_->columns, image_);
    }
    const bool everything =
        cells.size() == 1 && cells[0].rows == page_rows && cells[0].columns == page_columns;
    if (setup_.look.crt && !everything) {
        // A row's glow reaches into the rows beside it, and its scanlines run across the
        // picture: whole rows, and the rows beside them.
        const int cell_height = setup_.font.height();
        std::array<bool, page_rows> shown{};
        for (int row = 0; row < page_rows; ++row) {
            const auto at = static_cast<std::size_t>(row);
            if (rows[at]) {
                glow_.apply(image_, lit_, row * cell_height - glow_reach_lines,
                            (row + 1) * cell_height + glow_reach_lines);
            }
            shown[at] =
                rows[at] || (row > 0 && rows[at - 1]) || (row + 1 < page_rows && rows[at + 1]);
        }
        cells.clear();
        for (int row = 0; row < page_rows;) {
            if (!shown[static_cast<std::size_t>(row)]) {
                ++row;
                continue;
            }
            int end = row + 1;
            while (end < page_rows && shown[static_cast<std::size_t>(end)]) {
                ++end;
            }
            cells.push_back(CellRect{row, 0, end - row, page_columns});
            row = end;
        }
    } else if (setup_.look.crt) {
        glow_.apply(image_, lit_, -glow_reach_lines, image_.height + glow_reach_lines);
    }
    draw(everything ? nullptr : &cells);
    stats_.last_cells = cells;
    for (const CellRect& rect : cells) {
        stats_.cells_drawn += static_cast<std::uint64_t>(rect.rows) * rect.columns;
    }
    // How long a frame takes to draw: the longest of late, forgotten slowly.
    const auto took = wall_clock::now() - now;
    draw_time_ = std::max(took, draw_time_ * 15 / 16);
}

SDL_Rect WindowFrontEnd::page_pixels(const CellRect& cells) const {
    const int width = setup_.font.width();
    const int height = setup_.font.height();
    return SDL_Rect{cells.column * width, cells.row * height, cells.columns * width,
                    cells.rows * height};
}

void WindowFrontEnd::draw(const std::vector<CellRect>* changed) {
    redraw_ = false;
    if (setup_.renderer == nullptr) {
        draw_on_surface(changed);
        return;
    }
    SDL_Renderer* renderer = setup_.renderer;
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (image_.width != 0) {
        int output_width = 0;
        int output_height = 0;
        SDL_GetRendererOutputSize(renderer, &output_width, &output_height);
        const int strip = strip_.height(output_width, output_height, setup_.font);
        draw_by_card(fit_picture(output_width, output_height - strip, image_.width, image_.height,
                                 setup_.scaling),
                     changed);
        strip_.draw_by_card(renderer, output_width, output_height, setup_.font);
        ++stats_.frames_drawn;
    }
    SDL_RenderPresent(renderer);
}

void WindowFrontEnd::draw_on_surface(const std::vector<CellRect>* changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(setup_.window);
    if (surface == nullptr) {
        return;
    }
    // A new surface (the window changed size), a redraw, or the strip coming or going (the
    // picture moves): all of it, bars included.
    const int strip = strip_.height(surface->w, surface->h, setup_.font);
    const bool whole = changed == nullptr || surface != surface_ || surface->w != surface_width_ ||
                       surface->h != surface_height_ || strip != surface_strip_;
    surface_strip_ = strip;
    surface_ = surface;
    surface_width_ = surface->w;
    surface_height_ = surface->h;
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    if (image_.width == 0) {
        SDL_UpdateWindowSurface(setup_.window);
        return;
    }
    const Image& page = drawn_image();
    const Picture picture =
        fit_picture(surface->w, surface->h - strip, page.width, page.height, setup_.scaling);
    const PictureWeights& weights = weights_of(picture);
    // Straight into the window's pixels when they are 32-bit, through a 32-bit picture
    // blitted over them otherwise.
    const bool direct = surface->format->BytesPerPixel == 4;
    SDL_Surface* canvas = surface;
    if (!direct) {
        if (scaled_surface_ == nullptr || scaled_surface_->w != picture.width ||
            scaled_surface_->h != picture.height) {
            SDL_FreeSurface(scaled_surface_);
            scaled_surface_ = SDL_CreateRGBSurfaceWithFormat(0, picture.width, picture.height, 32,
                                                             SDL_PIXELFORMAT_ARGB8888);
        }
        canvas = scaled_surface_;
        if (canvas == nullptr) {
            return;
        }
    }
    const int origin_x = direct ? picture.x : 0;
    const int origin_y = direct ? picture.y : 0;
    if (SDL_MUSTLOCK(canvas) && SDL_LockSurface(canvas) != 0) {
        return;
    }
    PixelTarget target;
    target.pixels = static_cast<std::uint8_t*>(canvas->pixels) +
                    static_cast<std::ptrdiff_t>(origin_y) * canvas->pitch + origin_x * 4;
    target.pitch = canvas->pitch;
    target.red_shift = canvas->format->Rshift;
    target.green_shift = canvas->format->Gshift;
    target.blue_shift = canvas->format->Bshift;
    target.alpha_mask = canvas->format->Amask;
    // The picture's pixels that show the changed cells (a border pixel blending two cells
    // belongs to both), each rectangle drawn and then sent to the window on its own. (With
    // --crt the rectangles are whole rows, which the scanlines darken across.)
    uploads_.clear();
    const std::vector<CellRect> all{CellRect{0, 0, page_rows, page_columns}};
    for (const CellRect& cells : whole ? all : *changed) {
        const SDL_Rect pixels = page_pixels(cells);
        const LineRange lines = picture_lines(weights, pixels.y, pixels.y + pixels.h);
        const LineRange columns = picture_columns(weights, pixels.x, pixels.x + pixels.w);
        draw_picture(page, weights, target, lines.first, lines.end, columns.first, columns.end);
        darken_scanlines(target, picture, lines.first, lines.end);
        uploads_.push_back(SDL_Rect{columns.first, lines.first, columns.end - columns.first,
                                    lines.end - lines.first});
    }
    if (SDL_MUSTLOCK(canvas)) {
        SDL_UnlockSurface(canvas);
    }
    for (SDL_Rect& rect : uploads_) {
        SDL_Rect place{picture.x + rect.x, picture.y + rect.y, rect.w, rect.h};
        if (!direct) {
            SDL_BlitSurface(canvas, &rect, surface, &place);
        }
        rect = place;
    }
    if (const auto drawn = strip_.draw_on_surface(surface, setup_.font); drawn && !whole) {
        uploads_.push_back(*drawn);
    }
    if (whole) {
        SDL_UpdateWindowSurface(setup_.window);
    } else if (!uploads_.empty()) {
        SDL_UpdateWindowSurfaceRects(setup_.window, uploads_.data(),
                                     static_cast<int>(uploads_.size()));
    }
    ++stats_.frames_drawn;
}

SDL_Texture* WindowFrontEnd::texture(Texture& texture, int width, int height, int access,
                                     SDL_ScaleMode scale) {
    if (texture.texture != nullptr && (texture.width != width || texture.height != height)) {
        SDL_DestroyTexture(texture.texture);
        texture.texture = nullptr;
    }
    if (texture.texture == nullptr) {
        texture.texture =
            SDL_CreateTexture(setup_.renderer, SDL_PIXELFORMAT_RGBA32, access, width, height);
        texture.width = width;
        texture.height = height;
        texture.fresh = true;
        if (texture.texture != nullptr) {
            SDL_SetTextureScaleMode(texture.texture, scale);
        }
    }
    return texture.texture;
}

const PictureWeights& WindowFrontEnd::weights_of(const Picture& picture) {
    const Picture& made = weights_.picture;
    if (made.width != picture.width || made.height != picture.height ||
        weights_.page_width != image_.width || weights_.page_height != image_.height) {
        weights_ = picture_weights(picture, image_.width, image_.height);
    }
    weights_.picture = picture;  // the same tables wherever the picture sits
    return weights_;
}

void WindowFrontEnd::draw_by_card(const Picture& picture, const std::vector<CellRect>* changed) {
    SDL_Renderer* renderer = setup_.renderer;
    const SDL_Rect target{picture.x, picture.y, picture.width, picture.height};
    const std::vector<CellRect> all{CellRect{0, 0, page_rows, page_columns}};
    const Image& drawn = drawn_image();
    if (picture.width < image_.width || picture.height < image_.height) {
        // A card's linear filter reads only the two nearest page pixels of each screen
        // pixel, so shrinking would drop page lines: the processor averages them instead,
        // and uploads what it drew again.
        Picture at_origin = picture;
        at_origin.x = 0;
        at_origin.y = 0;
        const PictureWeights& weights = weights_of(at_origin);
        SDL_Texture* shrunk = texture(shrunk_texture_, picture.width, picture.height,
                                      SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
        const bool whole = changed == nullptr || shrunk_texture_.fresh ||
                           shrunk_.width != picture.width || shrunk_.height != picture.height;
        shrunk_.width = picture.width;
        shrunk_.height = picture.height;
        shrunk_.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
        const PixelTarget pixels = rgba_bytes_target(shrunk_.rgba.data(), picture.width);
        for (const CellRect& cells : whole ? all : *changed) {
            const SDL_Rect page = page_pixels(cells);
            const LineRange lines = picture_lines(weights, page.y, page.y + page.h);
            const LineRange columns = picture_columns(weights, page.x, page.x + page.w);
            draw_picture(drawn, weights, pixels, lines.first, lines.end, columns.first,
                         columns.end);
            darken_scanlines(pixels, picture, lines.first, lines.end);
            const SDL_Rect done{columns.first, lines.first, columns.end - columns.first,
                                lines.end - lines.first};
            if (shrunk != nullptr && done.w > 0 && done.h > 0) {
                SDL_UpdateTexture(shrunk, &done,
                                  &shrunk_.rgba[(static_cast<std::size_t>(done.y) * picture.width +
                                                 static_cast<std::size_t>(done.x)) *
                                                4],
                                  picture.width * 4);
            }
        }
        shrunk_texture_.fresh = false;
        if (shrunk != nullptr) {
            SDL_RenderCopy(renderer, shrunk, nullptr, &target);
        }
        return;
    }
    SDL_Texture* page = texture(page_texture_, image_.width, image_.height,
                                SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
    if (page == nullptr) {
        return;
    }
    // Sharp pixels at whole factors, then a linear shrink of less than one factor to the
    // picture's size: only the screen pixels on a page pixel's border blend two of them.
    SDL_Texture* enlarged = nullptr;
    if (SDL_RenderTargetSupported(renderer) == SDL_TRUE) {
        enlarged = texture(enlarged_, image_.width * picture.factor_across,
                           image_.height * picture.factor_down, SDL_TEXTUREACCESS_TARGET,
                           SDL_ScaleModeLinear);
    }
    // Only the changed cells go to the card, and only they are enlarged again; a texture
    // just made gets all of it.
    const bool whole =
        changed == nullptr || page_texture_.fresh || (enlarged != nullptr && enlarged_.fresh);
    page_texture_.fresh = false;
    for (const CellRect& cells : whole ? all : *changed) {
        const SDL_Rect pixels = page_pixels(cells);
        SDL_UpdateTexture(page, &pixels,
                          &drawn.rgba[(static_cast<std::size_t>(pixels.y) * image_.width +
                                       static_cast<std::size_t>(pixels.x)) *
                                      4],
                          image_.width * 4);
    }
    if (enlarged != nullptr && SDL_SetRenderTarget(renderer, enlarged) == 0) {
        enlarged_.fresh = false;
        for (const CellRect& cells : whole ? all : *changed) {
            const SDL_Rect pixels = page_pixels(cells);
            const SDL_Rect big{pixels.x * picture.factor_across, pixels.y * picture.factor_down,
                               pixels.w * picture.factor_across, pixels.h * picture.factor_down};
            SDL_RenderCopy(renderer, page, &pixels, &big);
        }
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, enlarged, nullptr, &target);
    } else {
        SDL_RenderCopy(renderer, page, nullptr, &target);
    }
    draw_scanlines_by_card(target);
}

void WindowFrontEnd::darken_scanlines(const PixelTarget& target, const Picture& picture,
                                      int first_line, int end_line) {
    if (!setup_.look.crt) {
        return;
    }
    if (gains_height_ != picture.height) {
        scanline_gains_ = scanline_gains(image_.height, picture.height);
        gains_height_ = picture.height;
    }
    apply_scanlines(target.pixels, target.pitch, picture.width, scanline_gains_, target.alpha_mask,
                    first_line, end_line);
}

void WindowFrontEnd::draw_scanlines_by_card(const SDL_Rect& target) {
    if (!setup_.look.crt) {
        return;
    }
    SDL_Texture* lines =
        texture(scanline_texture_, 1, target.h, SDL_TEXTUREACCESS_STATIC, SDL_ScaleModeNearest);
    if (lines == nullptr) {
        return;
    }
    if (scanline_texture_lines_ != target.h) {
        scanline_texture_lines_ = target.h;
        const std::vector<std::uint16_t> gains = scanline_gains(image_.height, target.h);
        std::vector<std::uint8_t> column(static_cast<std::size_t>(target.h) * 4);
        for (std::size_t y = 0; y < gains.size(); ++y) {
            const auto grey = static_cast<std::uint8_t>(std::min<int>(gains[y], 255));
            column[y * 4] = grey;
            column[y * 4 + 1] = grey;
            column[y * 4 + 2] = grey;
            column[y * 4 + 3] = 0xFF;
        }
        SDL_UpdateTexture(lines, nullptr, column.data(), 4);
        SDL_SetTextureBlendMode(lines, SDL_BLENDMODE_MOD);
    }
    SDL_RenderCopy(setup_.renderer, lines, nullptr, &target);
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
