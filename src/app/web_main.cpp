// SPDX-License-Identifier: GPL-2.0-or-later
// Zemvo in a browser: the game on the web front end, and the entry points the page calls.
#include <emscripten.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"
#include "app/settings.hpp"
#include "capture/dump.hpp"
#include "frontends/shared/direction_latches.hpp"
#include "frontends/shared/key_bindings.hpp"
#include "frontends/shared/live_status.hpp"
#include "frontends/web/page_calls.hpp"
#include "frontends/web/page_input.hpp"
#include "frontends/web/page_picture.hpp"
#include "frontends/web/page_status.hpp"
#include "frontends/web/web_front_end.hpp"
#include "machine/pc/scan_codes.hpp"
#include "machine/stores/memory_store.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

constexpr char recording_path[] = "/session.txt";
constexpr char headless_input_path[] = "/headless-input.txt";
// The recording to replay is kept under a folder of its own, which the run works in.
constexpr char replay_folder[] = "/replays";

// The file the recording is read from, relative to the replay folder: named as the player
// knows it (the file's name, or the address as given) so that every message about the
// recording names that. A name with "." or ".." parts, or an absolute one, could point out
// of the folder: it is taken by its last part.
std::string replay_file_name(const std::string& name) {
    bool plain = !name.empty() && name.front() != '/' && name.back() != '/';
    for (std::size_t start = 0; plain;) {
        const std::size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash - start);
        plain = part != "." && part != "..";
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    if (plain) {
        return name;
    }
    const std::size_t slash = name.find_last_of('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    return last.empty() || last == "." || last == ".." ? "recording.txt" : last;
}

// One game session in the page, from load to unload: the record in the browser's storage,
// the keys recorded in the module's memory file system until the page asks for them.
class WebSession {
public:
    explicit WebSession(const Options& options)
        : options_(recorded(options)),
          front_end_(options.unit_ns),
          picture_(options.look),
          bindings_(options.bindings),
          remap_(&bindings_),
          hold_free_(options.hold_free) {
        if (options_.replay) {
            // A replay is the headless game of its recording: it never saves into the
            // browser's record, nor reads it (a recording without a block line plays on no
            // record, as a headless run does), and so is every run of it (a seek back starts
            // the game again).
            replay_record_.emplace(std::nullopt);
            replay_.emplace(options_.unit_ns, last_key_clock(*options_.replay));
            front_end_.set_replay(&*replay_);
        }
        start();
    }

    void run() {
        for (;;) {
            (void)session_->run(front_end_, std::cerr);
            if (!replay_ || !replay_->restart_requested()) {
                break;
            }
            replay_record_.emplace(std::nullopt);
            start();
        }
        stopped_ = true;
    }

    WebFrontEnd& front_end() { return front_end_; }
    // Null until the run has begun.
    const Machine* machine() const { return session_->machine(); }
    const World* world() const { return session_->world(); }
    bool stopped() const { return stopped_; }
    PagePicture& picture() { return picture_; }
    // The keys of the game's actions, as the settings panel last set them.
    void set_bindings(const KeyBindings& bindings) { bindings_ = bindings; }
    KeyRemap& remap() { return remap_; }
    const KeyBindings& bindings() const { return bindings_; }
    PagePads& pads() { return pads_; }
    // Hold-free movement (the settings' hold-free): the latches, and the keys and controller
    // inputs on a direction that are down now (a press with one of them is a diagonal).
    bool hold_free() const { return hold_free_; }
    void set_hold_free(bool on) { hold_free_ = on; }
    DirectionLatches& latches() { return latches_; }
    std::set<int>& latching_down() { return latching_down_; }
    const LiveStatus& status() const { return session_->status(); }
    LiveStatus& status() { return session_->status(); }
    WebReplay* replay() { return replay_ ? &*replay_ : nullptr; }

    const std::string& recording() {
        session_->flush_recording();
        std::ifstream file(recording_path, std::ios::binary);
        recording_text_.assign(std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>());
        return recording_text_;
    }
    // The lines that end the recording so far as if the session stopped now; none once it
    // has stopped, when the recording has its own.
    const std::string& recording_end() {
        recording_end_ = stopped_ ? std::string() : session_->recording_end_now();
        return recording_end_;
    }

private:
    static Options recorded(Options options) {
        if (!options.replay) {
            options.record = recording_path;
        }
        return options;
    }

    void start() {
        const bool muted = session_ && session_->status().muted;
        session_.reset();
        session_.emplace(options_, SessionKind::interactive,
                         replay_record_ ? static_cast<BlockStore*>(&*replay_record_) : &storage_);
        session_->status().muted = muted;
        session_->set_front_end_name("browser");
        if (replay_) {
            Session& session = *session_;
            WebReplayProbe probe;
            probe.score = [&session]() -> std::uint16_t {
                return session.world() != nullptr ? session.world()->state.score : 0;
            };
            probe.player_dead = [&session] {
                return session.world() != nullptr && session.world()->state.player_dead == 1;
            };
            probe.at_name_entry = [&session] {
                return session.status().prompt == LiveStatus::Prompt::name;
            };
            replay_->begin(session.input(), std::move(probe));
        }
    }

    Options options_;
    LocalStorageStore storage_;
    std::optional<MemoryBlockStore> replay_record_;
    std::optional<Session> session_;
    WebFrontEnd front_end_;
    std::optional<WebReplay> replay_;
    PagePicture picture_;
    KeyBindings bindings_;
    KeyRemap remap_;
    PagePads pads_;
    bool hold_free_;
    DirectionLatches latches_;
    std::set<int> latching_down_;
    bool stopped_ = false;
    std::string recording_text_;
    std::string recording_end_;
};

// The session the page's calls reach; it lives as long as the page.
WebSession* live_session = nullptr;
std::string headless_output;
std::string settings_text;

// The status as the page last took it, and how often it has changed: the page asks for the
// count every frame and for the whole status only when the count moved.
LiveStatus status_seen;
int status_changes = 0;
std::string status_text;
std::string progress_text;

// Presses of a direction latch now: hold-free, in play and not paused.
bool latching_now(WebSession& session) {
    return session.hold_free() && !session.status().paused &&
           session.status().prompt == LiveStatus::Prompt::none;
}

void apply_latches(WebSession& session, const std::vector<DirectionLatches::Change>& changes) {
    for (const DirectionLatches::Change& change : changes) {
        if (change.down) {
            session.front_end().key_down(change.make);
        } else {
            session.front_end().key_up(change.make);
        }
    }
}

// A key or a controller input (`source`) on a direction while hold-free: a press latches or
// lets go, its release holds on. False when it is no such input, to be held as usual.
bool latched_input(WebSession& session, int source, std::uint8_t make, bool down) {
    std::set<int>& held = session.latching_down();
    if (!down) {
        return held.erase(source) != 0;
    }
    if (!latching_now(session) || !DirectionLatches::is_direction(make)) {
        return false;
    }
    const bool together = !held.empty();
    held.insert(source);
    apply_latches(session, session.latches().press(make, together));
    return true;
}

// The latches let go where the game waits for a key other than play's, or at the pause, so
// that a latch's repeats never type into a question or a name.
void release_latches_off_play(WebSession& session) {
    if (!latching_now(session) && session.latches().any()) {
        apply_latches(session, session.latches().release_all());
    }
}

}  // namespace

}  // namespace zemvo

using zemvo::headless_output;
using zemvo::live_session;
using zemvo::progress_text;
using zemvo::settings_text;
using zemvo::status_changes;
using zemvo::status_seen;
using zemvo::status_text;

extern "C" {

// A key went down (1) or up (0); `make` is its set-1 make code.
EMSCRIPTEN_KEEPALIVE void zemvo_key(int make, int down) {
    if (live_session == nullptr || make <= 0 || make >= zemvo::scan::break_bit) {
        return;
    }
    // The key in its place plays its action's key in play and the pause, itself at a prompt.
    const auto code = static_cast<std::uint8_t>(make);
    zemvo::KeyRemap& remap = live_session->remap();
    if (down != 0) {
        const bool at_prompt = live_session->status().prompt != zemvo::LiveStatus::Prompt::none;
        const std::uint8_t played = remap.down(code, at_prompt);
        if (!zemvo::latched_input(*live_session, code, played, true)) {
            live_session->front_end().key_down(played);
        }
    } else if (!zemvo::latched_input(*live_session, code, code, false)) {
        live_session->front_end().key_up(remap.up(code));
    } else {
        (void)remap.up(code);  // its latch holds the key the remap gave
    }
}

// The page lost the focus or was hidden.
EMSCRIPTEN_KEEPALIVE void zemvo_release_keys() {
    if (live_session != nullptr) {
        live_session->front_end().release_all();
        live_session->remap().forget();
        live_session->pads().forget();
        (void)live_session->latches().release_all();
        live_session->latching_down().clear();
    }
}

// Controller `pad`'s button `index` of the browser's standard layout went down (1) or up
// (0): it plays the key the session's bindings give its button, as in the window.
EMSCRIPTEN_KEEPALIVE void zemvo_pad_button(int pad, int index, int down) {
    if (live_session != nullptr) {
        live_session->pads().button(live_session->front_end(), live_session->bindings(), pad, index,
                                    down != 0);
    }
}

// Controller `pad`'s left stick came to (1) or left (0) a direction: 0 up, 1 down, 2 left,
// 3 right. The stick is the arrows, bound or not, as in the window.
EMSCRIPTEN_KEEPALIVE void zemvo_pad_stick(int pad, int direction, int down) {
    if (live_session != nullptr) {
        live_session->pads().stick(live_session->front_end(), pad, direction, down != 0);
    }
}

// The settings panel's text, in the config file's syntax: checked as the file would be, and
// with `apply` its bindings taken at once. Gives the settings in force as --print-config
// prints them, or the message ("zemvo: settings:LINE: ...") that refuses them.
EMSCRIPTEN_KEEPALIVE const char* zemvo_settings(const char* text, int apply) {
    using namespace zemvo;
    std::ostringstream out;
    try {
        const Settings settings = load_settings({}, text, "settings");
        print_settings(settings, out);
        if (apply != 0 && live_session != nullptr) {
            live_session->set_bindings(settings.options.bindings);
            live_session->set_hold_free(settings.options.hold_free);
        }
    } catch (const std::exception& error) {
        out.str("");
        out << "zemvo: " << error.what();
    }
    settings_text = out.str();
    return settings_text.c_str();
}

// The 2000 bytes of the text page, character then attribute for each cell; null before the
// game has started.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zemvo_page_bytes() {
    if (live_session == nullptr || live_session->machine() == nullptr) {
        return nullptr;
    }
    return live_session->machine()->video().bytes().data();
}

// The picture of the page at `now_ms` of the page's clock, RGBA rows from the top, when it
// changed since the last call; null when it did not.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zemvo_frame(double now_ms) {
    if (live_session == nullptr || live_session->machine() == nullptr) {
        return nullptr;
    }
    const zemvo::Machine& machine = *live_session->machine();
    zemvo::PagePicture& picture = live_session->picture();
    if (!picture.update(machine, machine.video(), now_ms)) {
        return nullptr;
    }
    return picture.image().rgba.data();
}

// Would zemvo_frame draw a new picture now? (The page asks for an animation frame only then.)
EMSCRIPTEN_KEEPALIVE int zemvo_frame_differs(double now_ms) {
    if (live_session == nullptr || live_session->machine() == nullptr) {
        return 1;  // between sessions: the frame loop looks as it always did
    }
    const zemvo::Machine& machine = *live_session->machine();
    return live_session->picture().differs(machine, machine.video(), now_ms) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int zemvo_frame_width() {
    return live_session != nullptr ? live_session->picture().image().width : 0;
}

EMSCRIPTEN_KEEPALIVE int zemvo_frame_height() {
    return live_session != nullptr ? live_session->picture().image().height : 0;
}

// The box of pixels the last frame changed: 0 its left, 1 its top, 2 its width, 3 its
// height; the canvas takes only those.
EMSCRIPTEN_KEEPALIVE int zemvo_frame_changed(int which) {
    if (live_session == nullptr) {
        return 0;
    }
    const zemvo::PagePicture::Box& box = live_session->picture().changed();
    switch (which) {
    case 0:
        return box.x;
    case 1:
        return box.y;
    case 2:
        return box.width;
    default:
        return box.height;
    }
}

// The machine's clock of delay units (exact up to 2^53).
EMSCRIPTEN_KEEPALIVE double zemvo_clock() {
    if (live_session == nullptr || live_session->machine() == nullptr) {
        return 0;
    }
    return static_cast<double>(live_session->machine()->clock());
}

// Ends the session at the first clock advance that reaches `clock`.
EMSCRIPTEN_KEEPALIVE void zemvo_stop_at(double clock) {
    if (live_session != nullptr && clock >= 0) {
        live_session->front_end().stop_at(static_cast<std::uint64_t>(clock));
    }
}

EMSCRIPTEN_KEEPALIVE int zemvo_stopped() {
    return live_session != nullptr && live_session->stopped() ? 1 : 0;
}

// The player's quit chord: the session ends as when the window is closed.
EMSCRIPTEN_KEEPALIVE void zemvo_quit() {
    if (live_session != nullptr) {
        live_session->front_end().quit();
    }
}

// The page's mute button, for the status the page shows.
EMSCRIPTEN_KEEPALIVE void zemvo_set_muted(int muted) {
    if (live_session != nullptr) {
        live_session->status().muted = muted != 0;
    }
}

// How many times the session's status has changed so far; cheap enough for every frame.
EMSCRIPTEN_KEEPALIVE int zemvo_status_changes() {
    if (live_session != nullptr) {
        zemvo::release_latches_off_play(*live_session);
    }
    if (live_session != nullptr && !(live_session->status() == status_seen)) {
        status_seen = live_session->status();
        ++status_changes;
    }
    return status_changes;
}

// The session's status as JSON: the flags, the prompt and its cells, and the words and the
// hint to show for them.
EMSCRIPTEN_KEEPALIVE const char* zemvo_status() {
    (void)zemvo_status_changes();
    status_text = zemvo::status_json(status_seen);
    return status_text.c_str();
}

// The score and lives of the player whose turn it is, and the record block as the game holds
// it, for the page's announcements and its export of the record.
EMSCRIPTEN_KEEPALIVE const char* zemvo_progress() {
    const zemvo::World* world = live_session != nullptr ? live_session->world() : nullptr;
    if (world == nullptr) {
        return "null";
    }
    progress_text = zemvo::progress_json(world->state.score, int{world->state.lives},
                                         int{world->state.current_player});
    return progress_text.c_str();
}

// The 512 bytes of the record as the game last read or saved it.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zemvo_record_block() {
    const zemvo::World* world = live_session != nullptr ? live_session->world() : nullptr;
    return world != nullptr ? world->state.record_block.data() : nullptr;
}

// The session's keys so far as a recording: its end lines only once it has stopped.
EMSCRIPTEN_KEEPALIVE const char* zemvo_recording() {
    return live_session != nullptr ? live_session->recording().c_str() : "";
}

// What ends the recording so far as a whole recording, for a download while the session
// goes on ("# end CLOCK" and the games so far); empty once the session has stopped.
EMSCRIPTEN_KEEPALIVE const char* zemvo_recording_end() {
    return live_session != nullptr ? live_session->recording_end().c_str() : "";
}

// A headless run of an input file given as text, to the clock `until`, as
// `zemvo --headless --input FILE --until T --dump -` runs it. Returns the exit status;
// zemvo_headless_output() then gives the dump, or the message on failure.
EMSCRIPTEN_KEEPALIVE int zemvo_headless(const char* input_text, double until) {
    using namespace zemvo;
    std::ostringstream out;
    std::ostringstream err;
    int status = exit_done;
    {
        std::ofstream file(headless_input_path, std::ios::binary | std::ios::trunc);
        file << input_text;
        if (!file.flush()) {
            err << "zemvo: cannot keep the input text\n";
            status = exit_failure;
        }
    }
    if (status == exit_done && !(until >= 0 && until < 18446744073709551616.0)) {
        err << "zemvo: --until: not a clock count\n";
        status = exit_usage;
    }
    if (status == exit_done) {
        Options options;
        options.front_end = FrontEndChoice::headless;
        options.until = static_cast<std::uint64_t>(until);
        options.input = headless_input_path;
        options.dump = "-";
        try {
            status = run_headless(options, out, err);
        } catch (const std::exception& error) {
            err << "zemvo: " << error.what() << '\n';
            status = exit_failure;
        }
    }
    headless_output = status == exit_done ? out.str() : err.str();
    return status;
}

EMSCRIPTEN_KEEPALIVE const char* zemvo_headless_output() { return headless_output.c_str(); }

// The state where the game stands, as --dump writes it (empty before the game has begun): a
// replay in the page is held to the headless run of its recording field by field.
EMSCRIPTEN_KEEPALIVE const char* zemvo_dump() {
    static std::string dump;
    const zemvo::World* world = live_session != nullptr ? live_session->world() : nullptr;
    dump = world != nullptr ? zemvo::dump_json(*world) : std::string();
    return dump.c_str();
}

// A replay's control key went down (1) or up (0): 1 when it was one, kept from the game.
EMSCRIPTEN_KEEPALIVE int zemvo_replay_key(int make, int down) {
    zemvo::WebReplay* replay = live_session != nullptr ? live_session->replay() : nullptr;
    if (replay == nullptr || make <= 0 || make >= zemvo::scan::break_bit) {
        return 0;
    }
    return replay->control_key(static_cast<std::uint8_t>(make), down != 0) ? 1 : 0;
}

// A click on the timeline, at this fraction of it.
EMSCRIPTEN_KEEPALIVE void zemvo_replay_seek(double fraction) {
    if (zemvo::WebReplay* replay = live_session != nullptr ? live_session->replay() : nullptr) {
        replay->seek_to_fraction(fraction);
    }
}

// The timeline as JSON (replaying false outside a replay); its words are
// the window's and the terminal's, and hold no quote or backslash.
EMSCRIPTEN_KEEPALIVE const char* zemvo_replay_view() {
    static std::string json;
    const zemvo::WebReplay* replay = live_session != nullptr ? live_session->replay() : nullptr;
    if (replay == nullptr) {
        json = "{\"replaying\":false}";
        return json.c_str();
    }
    const zemvo::ReplayView& view = replay->view();
    std::ostringstream out;
    out << "{\"replaying\":" << (view.replaying ? "true" : "false") << ",\"clock\":" << view.clock
        << ",\"end\":" << view.end << ",\"score\":" << view.score
        << ",\"paused\":" << (view.paused ? "true" : "false")
        << ",\"seeking\":" << (view.seeking ? "true" : "false") << ",\"speed\":\""
        << zemvo::replay_speed_names[view.speed]
        << "\",\"fraction\":" << zemvo::timeline_fraction(view) << ",\"words\":\""
        << zemvo::timeline_words(view) << "\"}";
    json = out.str();
    return json.c_str();
}

}  // extern "C"

// The page's stored settings are the config file, read by the same reader; the address's
// options (--palette green, --unit-us N) go over them as a command line does. The game then
// runs until the page goes away, yielding to it at every wait.
int main(int argc, char** argv) {
    using namespace zemvo;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    try {
        options = load_settings(arguments, stored_settings(), "settings").options;
    } catch (const UsageError& error) {
        std::cerr << "zemvo: " << error.what() << '\n';
        return exit_usage;
    } catch (const SettingsError& error) {
        std::cerr << "zemvo: " << error.what() << '\n';
        return exit_usage;
    }
    if (options.replay) {
        // The page hands the recording over as text; the session reads it as a file.
        char* name = zemvo_page_replay_name();
        const std::string shown = replay_file_name(name != nullptr ? name : "");
        std::free(name);
        const std::filesystem::path path = std::filesystem::path(replay_folder) / shown;
        std::error_code made;
        std::filesystem::create_directories(path.parent_path(), made);
        char* text = zemvo_page_replay_text();
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        std::free(text);
        if (!file.flush() || made || ::chdir(replay_folder) != 0) {
            std::cerr << "zemvo: " << shown << ": cannot keep the recording to replay\n";
            return exit_failure;
        }
        options.replay = shown;
    }
    try {
        live_session = new WebSession(options);
        live_session->pads().set_latch([](int source, std::uint8_t make, bool down) {
            return zemvo::latched_input(*live_session, source, make, down);
        });
        live_session->run();
    } catch (const SessionError& error) {
        std::cerr << error.what() << '\n';
        return error.status();
    } catch (const std::exception& error) {
        std::cerr << "zemvo: " << error.what() << '\n';
        return exit_failure;
    }
    return exit_done;
}
