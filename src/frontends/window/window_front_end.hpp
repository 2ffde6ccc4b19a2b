// SPDX-License-Identifier: GPL-2.0-or-later
// The window front end: the machine's clock held to the wall clock, the page shown in an
// SDL window, keys from the keyboard and game controllers, the speaker through SDL audio.
//
// Everything runs on the game's one thread. The game spends its waits in Machine::delay,
// which calls clock_advanced; there the front end sleeps until the wall clock reaches the
// machine's clock, and while it sleeps it wakes for whatever falls due first: an input
// event (the keyboard handler runs at once, as the PC's keyboard interrupt did during a busy
// wait), a typematic repeat, or the next display frame.
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "frontends/sdl_audio/mute_switch.hpp"
#include "frontends/sdl_audio/speaker_audio.hpp"
#include "frontends/shared/key_bindings.hpp"
#include "frontends/shared/live_status.hpp"
#include "frontends/window/event_wait.hpp"
#include "frontends/window/held_keys.hpp"
#include "frontends/window/keymap.hpp"
#include "frontends/window/screenshot_writer.hpp"
#include "frontends/window/status_strip.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/realtime_clock.hpp"
#include "recording/input_file.hpp"
#include "render/crt.hpp"
#include "render/font.hpp"
#include "render/look.hpp"
#include "render/page_changes.hpp"
#include "render/page_image.hpp"
#include "render/picture.hpp"

namespace zemvo {

// How the clock kept time, for the figures of a run (ZEMVO_WINDOW_STATS).
struct WindowStats {
    std::uint64_t advances = 0;
    std::uint64_t lag_drops = 0;
    std::uint64_t frames_drawn = 0;
    std::uint64_t sleeps = 0;  // the waits' sleeps (each ends in a wake-up)
    // The cells drawn and uploaded, over all frames, and those of the last frame.
    std::uint64_t cells_drawn = 0;
    std::vector<CellRect> last_cells;
    std::uint64_t first_clock = 0;
    std::uint64_t last_clock = 0;
    std::chrono::steady_clock::time_point first_wall;
    std::chrono::steady_clock::time_point last_wall;
    // Ticks, each ended by a wait of at least long_wait_units (its tick delay): how far the
    // real time from one tick's end to the next was from its units times the unit length.
    static constexpr std::uint64_t long_wait_units = 1000;
    std::uint64_t ticks = 0;
    double sum_tick_error = 0;  // relative, |real / intended - 1|
    double max_tick_error = 0;
    std::vector<float> tick_errors;  // each tick's, signed (the first 100000)
    // How late the returns from the waits were against their deadlines.
    std::chrono::nanoseconds max_lateness{0};
    std::chrono::nanoseconds sum_lateness{0};
    // Scan bytes from live input, with the wall time of their handler call.
    struct Delivery {
        std::int64_t wall_ns;
        std::uint8_t byte;
    };
    std::vector<Delivery> deliveries;
};

class WindowFrontEnd final : public FrontEnd {
public:
    using wall_clock = std::chrono::steady_clock;

    struct Setup {
        SDL_Window* window = nullptr;
        // Null: no graphics card to draw with; the window's own surface is drawn by the
        // processor instead.
        SDL_Renderer* renderer = nullptr;
        Font font;
        Scaling scaling = Scaling::fit;
        // The palette, blinking, calm flashing and the CRT look.
        LookSettings look;
        std::uint64_t unit_ns = 25000;
        // A recording to play back instead of the keys (null: live keys).
        InputSchedule* replay = nullptr;
        // The speaker (null: silent).
        SpeakerAudio* audio = nullptr;
        // Set by a signal handler: end the run at once.
        const volatile std::sig_atomic_t* quit_signal = nullptr;
        std::ostream* messages = nullptr;
        // What the page does not show (a pause, auto-fire, the name prompt's keys), for the
        // title bar; null: the title stays "Zemvo".
        const LiveStatus* status = nullptr;
        // A replay's controls, which take their keys first, and its timeline (null: none).
        ReplayControls* controls = nullptr;
        // The keys and buttons that play the game's actions during play and the pause.
        KeyBindings bindings;
        // The mute chord (Ctrl+M): the sound starts off when `muted`, and the device is
        // opened by `open_audio` when it is first turned on; `muted_changed` hears each turn.
        bool muted = false;
        // Hold-free movement: a direction's press latches it (see HeldKeys).
        bool hold_free = false;
        MuteSwitch::Opener open_audio;
        std::function<void(bool)> muted_changed;
    };

    explicit WindowFrontEnd(Setup setup);
    ~WindowFrontEnd() override;
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    void clock_advanced(Machine& machine) override;
    void speaker_changed(const Machine& machine, bool sounding) override;

    const WindowStats& stats() const { return stats_; }

    // Each display frame lasts this long (the display's own rate when SDL knows it).
    wall_clock::duration frame_period() const { return frame_period_; }

private:
    // Presses of a direction latch now: hold-free, in play and not paused.
    bool latching_now() const;
    struct Texture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        bool fresh = false;  // made and not drawn into yet
    };

    void handle(const SDL_Event& event, Machine& machine, wall_clock::time_point now);
    void key(const SDL_KeyboardEvent& event, Machine& machine, wall_clock::time_point now);
    // Ctrl+Q or Ctrl+C pressed: the session ends as when the window closes.
    bool quit_chord(const SDL_KeyboardEvent& event);
    bool mute_chord(const SDL_KeyboardEvent& event, const Machine& machine);
    void show_status();
    void deliver(Machine& machine);
    // Takes SDL's events and handles them; whether there were any.
    bool pump(Machine& machine, wall_clock::time_point now);
    void wait_until(wall_clock::time_point wake, Machine& machine);
    // Would a picture now look different from the one shown (the page, its look, or
    // anything the window shows besides the page)?
    bool picture_differs(const Machine& machine, wall_clock::time_point now) const;
    // When the picture must be looked at again while the machine waits: the next frame for
    // a picture that differs, else the next turn of a blink or of the cursor (none: a
    // still page, and the wait sleeps to its deadline).
    std::optional<wall_clock::time_point> next_look(const Machine& machine,
                                                    wall_clock::time_point now, bool differs) const;
    void present(const Machine& machine, wall_clock::time_point now);
    // The name prompt's four slots while it is up (they are drawn apart).
    std::optional<CellRect> name_slots() const;
    // Shows image_; `changed` names the cells that changed (null: all of it).
    void draw(const std::vector<CellRect>* changed = nullptr);
    void draw_by_card(const Picture& picture, const std::vector<CellRect>* changed);
    // The weight tables of this picture of image_, made again only when it changes.
    const PictureWeights& weights_of(const Picture& picture);
    void draw_on_surface(const std::vector<CellRect>* changed);
    // The page pixels of a rectangle of cells.
    SDL_Rect page_pixels(const CellRect& cells) const;
    // The texture, made (again) at this size when it is not.
    SDL_Texture* texture(Texture& texture, int width, int height, int access, SDL_ScaleMode scale);
    void save_screenshot(const Machine& machine, wall_clock::time_point now);
    void toggle_fullscreen();
    void add_controller(int device_index);
    void remove_controller(SDL_JoystickID id, wall_clock::time_point now);
    PageLook look_at(const Machine& machine, wall_clock::time_point now) const;
    // The page's pixels as drawn: image_, or with --crt its glow in lit_.
    const Image& drawn_image() const { return setup_.look.crt ? lit_ : image_; }
    // With --crt, the scanlines over lines first_line to end_line - 1 of a picture drawn by
    // the processor.
    void darken_scanlines(const PixelTarget& target, const Picture& picture, int first_line,
                          int end_line);
    // With --crt and a graphics card: the scanlines as a texture of one column that darkens
    // what is under it.
    void draw_scanlines_by_card(const SDL_Rect& target);
    void record_timing(std::uint64_t clock, wall_clock::time_point due, wall_clock::time_point now);

    Setup setup_;
    RealtimeClock clock_;
    HeldKeys held_;
    ScreenshotWriter screenshots_;
    std::vector<std::uint8_t> pending_;
    std::map<SDL_JoystickID, SDL_GameController*> controllers_;
    std::map<SDL_JoystickID, std::array<StickAxis, 2>> sticks_;
    bool quit_ = false;
    // Keys whose press the front end kept (the quit chord's Q or C): their release is kept too.
    std::set<SDL_Scancode> swallowed_;
    std::optional<LiveStatus> shown_status_;
    std::string shown_title_ = "Zemvo";
    StatusStrip strip_;  // the timeline and the status along the bottom border

    wall_clock::time_point started_;
    MuteSwitch speaker_;
    wall_clock::duration frame_period_;
    wall_clock::time_point next_frame_;
    wall_clock::time_point next_pump_;
    EventWait event_wait_;
    // Nothing has talked to the display since SDL's events were last pumped: a sleep on its
    // connection sees whatever it sends next. (A drawing or a title waits for the display's
    // replies, and events that come meanwhile are read with them, into SDL's queues.)
    bool quiet_ = false;
    wall_clock::time_point last_pump_;
    wall_clock::duration draw_time_{};

    // What the window shows now, so that an unchanged picture is neither drawn nor presented.
    PageChanges changes_;
    std::optional<CellRect> shown_slots_;
    std::optional<LiveStatus> strip_status_;  // the status the strip last showed
    // All of it again at the next frame (a new size, an exposed window, lost textures).
    bool redraw_ = true;
    Image image_;
    PictureWeights weights_;
    // Calm flashing: the page as shown, colour changes held back.
    CalmPage calm_;
    // The CRT look: the page with its glow, and the gains of the picture's lines.
    CrtGlow glow_;
    Image lit_;
    std::vector<std::uint16_t> scanline_gains_;
    int gains_height_ = -1;
    Texture scanline_texture_;
    int scanline_texture_lines_ = -1;  // the picture height its gains are for
    // With a graphics card: the page, and the page at whole factors before the last linear
    // shrink; a picture smaller than the page is averaged by the processor into `shrunk_`.
    Texture page_texture_;
    Texture enlarged_;
    Texture shrunk_texture_;
    Image shrunk_;
    // Without one (no renderer): the window's own pixels, drawn by draw_picture, only the
    // text rows that changed.
    SDL_Surface* surface_ = nullptr;
    int surface_width_ = 0;
    int surface_height_ = 0;
    int surface_strip_ = 0;
    SDL_Surface* scaled_surface_ = nullptr;  // for windows whose pixels are not 32-bit
    std::vector<SDL_Rect> uploads_;          // the window's pixels of a frame, to send

    WindowStats stats_;
    std::optional<std::uint64_t> previous_clock_;
    std::optional<std::uint64_t> previous_tick_clock_;
    wall_clock::time_point previous_tick_end_;
};

}  // namespace zemvo
