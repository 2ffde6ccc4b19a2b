// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/window/window_front_end.hpp"

#include <algorithm>
#include <bit>
#include <clocale>
#include <string>
#include <thread>

#include "machine/pc/scan_codes.hpp"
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
        deliver(machine);
        show_status();
        if (quit_ || (setup_.quit_signal != nullptr && *setup_.quit_signal != 0)) {
            machine.request_stop();  // the run ends at once, the wait unfinished
            return;
        }
        // A frame whose drawing would make the wait end late waits for a longer wait (the
        // next comes within microseconds of game time), unless it is half a frame overdue:
        // the clock and the sound keep their time, the picture at most half a frame more.
        if (now >= next_frame_ &&
            (due - now >= draw_time_ + 1ms || now >= next_frame_ + frame_period_ / 2)) {
            present(machine, now);
            next_frame_ += frame_period_;
            if (next_frame_ <= now) {
                next_frame_ = now + frame_period_;  // frames missed in a stall are not made up
            }
        }
        if (now >= due || (first_look && due - now < run_ahead)) {
            record_timing(clock, due, now);
            return;
        }
        first_look = false;
        // A frame held back for a longer wait wakes nobody until it is overdue.
        auto wake =
            std::min(due, now < next_frame_ ? next_frame_ : next_frame_ + frame_period_ / 2);
        if (const auto repeat = held_.next_repeat()) {
            wake = std::min(wake, *repeat);
        }
        wait_until(wake, machine);
    }
}

void WindowFrontEnd::wait_until(wall_clock::time_point wake, Machine& machine) {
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
                held_.press(source, make, now, pending_);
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
            held_.press(source(after), make, now, pending_);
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
                    pending_);
    } else {
        held_.release(source, pending_);
    }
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
    // The blink phase matters only where something blinks.
    bool any_blink = false;
    for (std::size_t attribute = 1; attribute < bytes.size() && !any_blink; attribute += 2) {
        any_blink = blinks(bytes[attribute]);
    }
    if (!any_blink) {
        look.blink_shown = true;
    }
    // The text rows that look different now: their cells changed, they hold a blinking cell
    // and the phase turned, or the cursor left or entered them.
    const bool everything = !shown_ || redraw_;
    const bool blink_turned = look.blink_shown != shown_look_.blink_shown;
    std::array<bool, page_rows> changed{};
    bool any_change = false;
    for (int row = 0; row < page_rows; ++row) {
        const auto first = bytes.begin() + row * page_columns * 2;
        const auto last = first + page_columns * 2;
        bool differs =
            everything || !std::equal(first, last, shown_page_.begin() + row * page_columns * 2);
        for (auto attribute = first + 1; !differs && blink_turned && attribute < last;
             attribute += 2) {
            differs = blinks(*attribute);
        }
        for (const auto& cursor : {look.cursor, shown_look_.cursor}) {
            differs = differs || (cursor && cursor->row == row &&
                                  (!look.cursor || !shown_look_.cursor ||
                                   look.cursor->row != shown_look_.cursor->row ||
                                   look.cursor->column != shown_look_.cursor->column));
        }
        changed[static_cast<std::size_t>(row)] = differs;
        any_change = any_change || differs;
    }
    const bool strip_changed = strip_.update(setup_.status, setup_.controls);
    if (!any_change && !strip_changed) {
        return;
    }
    shown_page_ = bytes;
    shown_look_ = look;
    shown_ = true;
    for (int row = 0; row < page_rows; ++row) {
        if (changed[static_cast<std::size_t>(row)]) {
            render_page(shown_page_, setup_.font, look, image_, row, row + 1);
        }
    }
    if (setup_.look.crt) {
        // A row's glow reaches into the rows beside it.
        const std::array<bool, page_rows> rendered = changed;
        for (int row = 0; row < page_rows; ++row) {
            const auto at = static_cast<std::size_t>(row);
            changed[at] = rendered[at] || (row > 0 && rendered[at - 1]) ||
                          (row + 1 < page_rows && rendered[at + 1]);
        }
        const int cell_height = setup_.font.height();
        for (int row = 0; row < page_rows; ++row) {
            if (everything || rendered[static_cast<std::size_t>(row)]) {
                glow_.apply(image_, lit_, row * cell_height - glow_reach_lines,
                            (row + 1) * cell_height + glow_reach_lines);
            }
        }
    }
    draw(everything ? nullptr : &changed);
    // How long a frame takes to draw: the longest of late, forgotten slowly.
    const auto took = wall_clock::now() - now;
    draw_time_ = std::max(took, draw_time_ * 15 / 16);
}

void WindowFrontEnd::draw(const std::array<bool, page_rows>* changed) {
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
        const int strip = strip_.height(output_height, setup_.font);
        draw_by_card(fit_picture(output_width, output_height - strip, image_.width, image_.height,
                                 setup_.scaling));
        strip_.draw_by_card(renderer, output_width, output_height, setup_.font);
        ++stats_.frames_drawn;
    }
    SDL_RenderPresent(renderer);
}

void WindowFrontEnd::draw_on_surface(const std::array<bool, page_rows>* changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(setup_.window);
    if (surface == nullptr) {
        return;
    }
    // A new surface (the window changed size), a redraw, or the strip coming or going (the
    // picture moves): all of it, bars included.
    const int strip = strip_.height(surface->h, setup_.font);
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
    std::vector<SDL_Rect> rects;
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
    const int cell_height = setup_.font.height();
    for (int row = 0; row < page_rows;) {
        if (!whole && !(*changed)[static_cast<std::size_t>(row)]) {
            ++row;
            continue;
        }
        int end = row + 1;
        while (end < page_rows && (whole || (*changed)[static_cast<std::size_t>(end)])) {
            ++end;
        }
        const LineRange lines = picture_lines(weights, row * cell_height, end * cell_height);
        draw_picture(page, weights, target, lines.first, lines.end);
        darken_scanlines(target, picture, lines.first, lines.end);
        rects.push_back(
            SDL_Rect{picture.x, picture.y + lines.first, picture.width, lines.end - lines.first});
        row = end;
    }
    if (SDL_MUSTLOCK(canvas)) {
        SDL_UnlockSurface(canvas);
    }
    if (!direct) {
        SDL_Rect place{picture.x, picture.y, picture.width, picture.height};
        SDL_BlitSurface(canvas, nullptr, surface, &place);
    }
    if (const auto drawn = strip_.draw_on_surface(surface, setup_.font); drawn && !whole) {
        rects.push_back(*drawn);
    }
    if (whole) {
        SDL_UpdateWindowSurface(setup_.window);
    } else if (!rects.empty()) {
        SDL_UpdateWindowSurfaceRects(setup_.window, rects.data(), static_cast<int>(rects.size()));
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

void WindowFrontEnd::draw_by_card(const Picture& picture) {
    SDL_Renderer* renderer = setup_.renderer;
    const SDL_Rect target{picture.x, picture.y, picture.width, picture.height};
    if (picture.width < image_.width || picture.height < image_.height) {
        // A card's linear filter reads only the two nearest page pixels of each screen
        // pixel, so shrinking would drop page lines: the processor averages them instead.
        Picture at_origin = picture;
        at_origin.x = 0;
        at_origin.y = 0;
        const PictureWeights& weights = weights_of(at_origin);
        shrunk_.width = picture.width;
        shrunk_.height = picture.height;
        shrunk_.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
        const PixelTarget shrunk_target = rgba_bytes_target(shrunk_.rgba.data(), picture.width);
        draw_picture(drawn_image(), weights, shrunk_target, 0, picture.height);
        darken_scanlines(shrunk_target, picture, 0, picture.height);
        SDL_Texture* shrunk = texture(shrunk_texture_, picture.width, picture.height,
                                      SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
        if (shrunk != nullptr) {
            SDL_UpdateTexture(shrunk, nullptr, shrunk_.rgba.data(), picture.width * 4);
            SDL_RenderCopy(renderer, shrunk, nullptr, &target);
        }
        return;
    }
    SDL_Texture* page = texture(page_texture_, image_.width, image_.height,
                                SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
    if (page == nullptr) {
        return;
    }
    SDL_UpdateTexture(page, nullptr, drawn_image().rgba.data(), image_.width * 4);
    // Sharp pixels at whole factors, then a linear shrink of less than one factor to the
    // picture's size: only the screen pixels on a page pixel's border blend two of them.
    SDL_Texture* enlarged = nullptr;
    if (SDL_RenderTargetSupported(renderer) == SDL_TRUE) {
        enlarged = texture(enlarged_, image_.width * picture.factor_across,
                           image_.height * picture.factor_down, SDL_TEXTUREACCESS_TARGET,
                           SDL_ScaleModeLinear);
    }
    if (enlarged != nullptr && SDL_SetRenderTarget(renderer, enlarged) == 0) {
        SDL_RenderCopy(renderer, page, nullptr, nullptr);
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
    if (setup_.look.calm_flashing && shown_) {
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
