// SPDX-License-Identifier: GPL-2.0-or-later
// Playing in a window: SDL set up and torn down around a session on the window front end.
#include "frontends/window/window.hpp"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "frontends/sdl_audio/quiet_stderr.hpp"
#include "frontends/sdl_audio/speaker_audio.hpp"
#include "frontends/window/window_front_end.hpp"
#include "frontends/window/window_size_file.hpp"
#include "render/font.hpp"
#include "render/picture.hpp"

namespace zemvo {

namespace {

// Set by SIGINT and SIGTERM; the front end ends the run at its next look, within a frame.
volatile std::sig_atomic_t quit_signal = 0;

extern "C" void on_quit_signal(int) { quit_signal = 1; }

// Our own handlers for the length of a session (SDL's are switched off, so that a signal
// ends the run the same way whatever SDL does with it), the old ones back afterwards.
class QuitSignals {
public:
    QuitSignals() {
        quit_signal = 0;
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no restart: a sleep is cut short
        sigaction(SIGINT, &action, &old_interrupt_);
        sigaction(SIGTERM, &action, &old_terminate_);
    }
    ~QuitSignals() {
        sigaction(SIGINT, &old_interrupt_, nullptr);
        sigaction(SIGTERM, &old_terminate_, nullptr);
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    struct sigaction old_interrupt_ {};
    struct sigaction old_terminate_ {};
};

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// SDL's drivers that show nothing: with no display answering, SDL would fall back to them
// and the game would play unseen until Ctrl+C. Taken only when SDL_VIDEODRIVER asks.
bool shows_nothing(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// SDL's video started on a driver that shows the window somewhere, or false with why not in
// `why`. The display libraries' own words on a display that does not answer (Wayland's
// XDG_RUNTIME_DIR, say) are kept quiet: the reason is told once, in the game's line.
bool start_video(std::string& why) {
    if (!named("SDL_VIDEODRIVER")) {
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const char* driver = SDL_GetVideoDriver(i);
            if (driver != nullptr && !shows_nothing(driver)) {
                drivers += (drivers.empty() ? "" : ",") + std::string(driver);
            }
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    int started = 0;
    {
        const QuietStderr quiet;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (started == 0) {
        return true;
    }
    if (named("SDL_VIDEODRIVER")) {
        why = SDL_GetError();
    } else {
        why = "no display answers";
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            if (named(variable)) {
                why += std::string(" at ") + variable + "=" + std::getenv(variable);
            }
        }
    }
    return false;
}

// The X error handler there was before ours: Xlib's own, which ends the process.
XErrorHandler earlier_x_error_handler = nullptr;

extern "C" int on_x_error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;  // a wake-up that came to a window already closed: nothing is lost
    }
    return earlier_x_error_handler != nullptr ? earlier_x_error_handler(display, error) : 0;
}

// SDL wakes its own wait for events with a message to the window, sent through a second
// connection to the X server. A key that ends the run comes in such a wait: its wake-up is
// sent, the window is closed on the first connection, and a busy server may take the two
// in the other order. The refusal reaches Xlib when SDL closes that connection, and Xlib's
// own handler would end the process there with status 1, after a run that ended well. So
// that refusal alone is let pass; every other error goes on as before. Set before SDL's video
// starts, so that SDL's handler hands on to it and SDL's quit gives it back; the earlier one
// is back once SDL is done.
class ClosedWindowWakeUps {
public:
    ClosedWindowWakeUps() {
        library_ = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library_ == nullptr) {
            return;  // no X library: no X server to be refused by
        }
        set_handler_ = reinterpret_cast<SetHandler>(::dlsym(library_, "XSetErrorHandler"));
        if (set_handler_ != nullptr) {
            earlier_x_error_handler = set_handler_(on_x_error);
        }
    }
    ~ClosedWindowWakeUps() {
        if (set_handler_ != nullptr) {
            set_handler_(earlier_x_error_handler);
            earlier_x_error_handler = nullptr;
        }
        if (library_ != nullptr) {
            ::dlclose(library_);
        }
    }
    ClosedWindowWakeUps(const ClosedWindowWakeUps&) = delete;
    ClosedWindowWakeUps& operator=(const ClosedWindowWakeUps&) = delete;

private:
    using SetHandler = XErrorHandler (*)(XErrorHandler);
    void* library_ = nullptr;
    SetHandler set_handler_ = nullptr;
};

struct SdlVideo {
    SdlVideo() { ok = start_video(why); }
    ~SdlVideo() { SDL_Quit(); }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    ClosedWindowWakeUps wake_ups;  // first in, last out: around all of SDL's video
    bool ok = false;
    std::string why;
};

struct WindowAndRenderer {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    WindowAndRenderer() = default;
    WindowAndRenderer(const WindowAndRenderer&) = delete;
    WindowAndRenderer& operator=(const WindowAndRenderer&) = delete;
    ~WindowAndRenderer() {
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }
};

// Is the renderer OpenGL drawn by the processor (Mesa's llvmpipe, as in a virtual machine
// or under Xvfb)? Emulating a graphics card then costs far more than drawing the window's
// pixels directly.
bool drawn_by_processor(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) {
        return false;
    }
    const std::string name = info.name;
    if (name.rfind("opengl", 0) != 0 || SDL_GL_GetCurrentContext() == nullptr) {
        return false;
    }
    using GetString = const unsigned char* (*)(unsigned int);
    void* address = SDL_GL_GetProcAddress("glGetString");
    if (address == nullptr) {
        return false;
    }
    GetString get_string = nullptr;
    std::memcpy(&get_string, &address, sizeof get_string);
    constexpr unsigned int gl_renderer = 0x1F01;
    const unsigned char* text = get_string(gl_renderer);
    if (text == nullptr) {
        return false;
    }
    const std::string drawn_by(reinterpret_cast<const char*>(text));
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
        if (drawn_by.find(software) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Could OpenGL be drawn by a graphics card here? Mesa reaches a card through a DRI device
// (/dev/dri), NVIDIA's driver through its own (/dev/nvidiactl); where this program can open
// neither -- a container, a virtual machine without one, a sandbox -- OpenGL is Mesa's
// processor emulating a card, which is not worth even its start (its code and threads stay
// in the process once loaded).
bool may_have_graphics_card() {
    namespace fs = std::filesystem;
    auto usable = [](const fs::path& device) { return ::access(device.c_str(), R_OK | W_OK) == 0; };
    if (usable("/dev/nvidiactl")) {
        return true;
    }
    std::error_code error;
    for (fs::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if ((name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) &&
            usable(entry->path())) {
            return true;
        }
    }
    return false;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// The figures of a run as JSON, for measuring (ZEMVO_WINDOW_STATS=FILE).
void write_stats(const std::string& path, const WindowStats& stats, std::uint64_t unit_ns,
                 const SpeakerAudio* audio, const WindowFrontEnd& front_end) {
    std::ofstream out(path, std::ios::trunc);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double wall_s = std::chrono::duration<double>(stats.last_wall - stats.first_wall).count();
    const double clock_s = static_cast<double>(stats.last_clock - stats.first_clock) *
                           static_cast<double>(unit_ns) / 1e9;
    nlohmann::ordered_json tick_errors = nlohmann::ordered_json::array();
    for (const auto error : stats.tick_errors) {
        tick_errors.push_back(error);
    }
    nlohmann::ordered_json deliveries = nlohmann::ordered_json::array();
    for (const auto& delivery : stats.deliveries) {
        deliveries.push_back({delivery.wall_ns, static_cast<int>(delivery.byte)});
    }
    nlohmann::ordered_json json = {
        {"unit_ns", unit_ns},
        {"frame_period_us",
         std::chrono::duration_cast<std::chrono::microseconds>(front_end.frame_period()).count()},
        {"advances", stats.advances},
        {"first_clock", stats.first_clock},
        {"last_clock", stats.last_clock},
        {"wall_s", wall_s},
        {"clock_s", clock_s},
        {"lag_drops", stats.lag_drops},
        {"frames_drawn", stats.frames_drawn},
        {"cells_drawn", stats.cells_drawn},
        {"sleeps", stats.sleeps},
        {"ticks", stats.ticks},
        {"mean_tick_error",
         stats.ticks == 0 ? 0.0 : stats.sum_tick_error / static_cast<double>(stats.ticks)},
        {"max_tick_error", stats.max_tick_error},
        {"tick_errors", tick_errors},
        {"max_lateness_us", stats.max_lateness.count() / 1000},
        {"mean_lateness_us", stats.advances == 0 ? 0
                                                 : stats.sum_lateness.count() / 1000 /
                                                       static_cast<std::int64_t>(stats.advances)},
        {"cpu_user_s", seconds(usage.ru_utime)},
        {"cpu_system_s", seconds(usage.ru_stime)},
        {"max_rss_kib", usage.ru_maxrss},
    };
    if (audio != nullptr) {
        const auto a = audio->stats();
        json["audio"] = {{"rate_hz", audio->sample_rate_hz()},
                         {"buffer_samples", audio->buffer_samples()},
                         {"latency_us", audio->latency().count()},
                         {"gate_changes", a.gate_changes},
                         {"late_changes", a.late_changes},
                         {"realignments", a.realignments},
                         {"dropped_changes", a.dropped_changes},
                         {"rests", a.rests},
                         {"max_opening_late_us", a.max_opening_late.count()}};
    }
    json["deliveries"] = deliveries;
    out << json.dump(2) << '\n';
}

}  // namespace

bool window_available() {
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY") && !named("SDL_VIDEODRIVER")) {
        return false;  // a text console: leave it to the terminal
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::string why;
    if (!start_video(why)) {
        return false;  // a display named but not there: the terminal, as with none
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

int play_in_window(WindowSetup setup, const LiveRun& run, std::ostream& err) {
    Font font = std::move(setup.font);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "Zemvo");
    // Without a renderer the picture goes straight into the window's pixels, not through a
    // texture of a renderer. (The environment's SDL_FRAMEBUFFER_ACCELERATION still decides.)
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SdlVideo video;
    if (!video.ok) {
        throw std::runtime_error("cannot open a window: " + video.why);
    }
    // Without it there are no game controllers; the keyboard still plays.
    (void)SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

    const int image_height = page_rows * font.height();
    SDL_Rect usable{0, 0, 1280, 1024};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        usable = SDL_Rect{0, 0, 1280, 1024};
    }
    // The size the player last gave the window, while it fits the screen; else the first.
    const std::string size_file = window_size_path();
    WindowSize size = first_window_size(usable.w, usable.h, image_height);
    if (const auto kept = read_window_size(size_file);
        kept && kept->width >= 320 && kept->height >= 240 && kept->width <= usable.w &&
        kept->height <= usable.h) {
        size = *kept;
    }
    // A graphics card draws the picture when there is one. Without it -- OpenGL drawn by the
    // processor, as in a virtual machine or under Xvfb, or SDL_RENDER_DRIVER=software -- the
    // front end draws the window's own pixels, only the rows that changed, at a fraction of
    // the work of a card emulated in software. The card is tried on a hidden window first,
    // so that an emulated one is not the game's window's, and only where a card could be
    // there at all: once loaded, the emulation's 70 MB of code and its threads stay.
    const char* chosen_driver = std::getenv("SDL_RENDER_DRIVER");
    const std::string chosen = chosen_driver != nullptr ? chosen_driver : "";
    bool use_card = chosen != "software" && (!chosen.empty() || may_have_graphics_card());
    const bool probe_card = use_card && chosen.empty();
    if (probe_card) {
        WindowAndRenderer probe;
        probe.window = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        if (probe.window != nullptr) {
            probe.renderer = SDL_CreateRenderer(probe.window, -1, SDL_RENDERER_ACCELERATED);
            use_card = probe.renderer != nullptr && !drawn_by_processor(probe.renderer);
        }
    }
    if (probe_card && !use_card) {
        // The emulated card refused: its threads end with the display connection its
        // screen was made for, so the window opens on a new one. (Its code stays mapped.)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::string why;
        if (!start_video(why)) {
            throw std::runtime_error("cannot open a window: " + why);
        }
    }
    WindowAndRenderer screen;
    screen.window =
        SDL_CreateWindow("Zemvo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                         size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (screen.window == nullptr) {
        throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    }
    SDL_SetWindowMinimumSize(screen.window, 320, 240);
    if (use_card) {
        screen.renderer = SDL_CreateRenderer(screen.window, -1,
                                             SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    }
    if (screen.renderer == nullptr && SDL_GetWindowSurface(screen.window) == nullptr) {
        throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    }

    std::unique_ptr<SpeakerAudio> audio;
    // Muted, the device is opened only when the mute chord first turns the sound on.
    const auto open_audio = [&audio, &setup, &err]() -> SpeakerAudio* {
        std::string why;
        {
            const QuietStderr quiet;
            audio = SpeakerAudio::open(setup.unit_ns, why, setup.sound);
        }
        if (!audio) {
            err << "zemvo: no sound (" << why << "); playing silently\n";
        }
        return audio.get();
    };
    if (!setup.mute) {
        open_audio();
    }

    // Sleeps end on their deadlines, not up to 50 us later as the kernel may let them.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    QuitSignals signals;
    WindowFrontEnd::Setup parts;
    parts.window = screen.window;
    parts.renderer = screen.renderer;
    parts.font = std::move(font);
    parts.scaling = setup.scaling;
    parts.look = setup.look;
    parts.unit_ns = setup.unit_ns;
    parts.replay = setup.replay;
    parts.audio = audio.get();
    parts.quit_signal = &quit_signal;
    parts.messages = &err;
    parts.status = setup.status;
    parts.controls = setup.controls;
    parts.bindings = setup.bindings;
    parts.muted = setup.mute;
    parts.hold_free = setup.hold_free;
    parts.open_audio = open_audio;
    parts.muted_changed = setup.muted_changed;
    WindowFrontEnd front_end(std::move(parts));
    const int status = run(front_end, err);
    // A size the player gave (not fullscreen's, which is the screen's) is kept for next time.
    if ((SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN) == 0) {
        WindowSize last;
        SDL_GetWindowSize(screen.window, &last.width, &last.height);
        if (last.width != size.width || last.height != size.height) {
            write_window_size(size_file, last);
        }
    }
    if (const char* path = std::getenv("ZEMVO_WINDOW_STATS"); path != nullptr && *path != '\0') {
        write_stats(path, front_end.stats(), setup.unit_ns, audio.get(), front_end);
    }
    return status;
}

}  // namespace zemvo
