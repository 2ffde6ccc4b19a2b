// SPDX-License-Identifier: GPL-2.0-or-later
// Zemvo in a browser: the game on the web front end, and the entry points the page calls.
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"
#include "app/settings.hpp"
#include "machine/controls/direction_latches.hpp"
#include "machine/controls/key_bindings.hpp"
#include "machine/live_status.hpp"
#include "machine/pc/scan_codes.hpp"
#include "machine/stores/memory_store.hpp"
#include "machine/web/page_calls.hpp"
#include "machine/web/page_picture.hpp"
#include "machine/web/web_front_end.hpp"
#include "screen/world.hpp"

// The stored settings the page hands the game: the browser's "config file". (JavaScript,
// which the C++ formatter would take apart.)
// clang-format off
EM_JS(char*, stored_settings_text, (), {
    var text = "";
    try {
        if (typeof window !== 'undefined' && window.zemvoSettings) {
            text = window.zemvoSettings.stored();
        }
    } catch (e) {
        text = "";
    }
    var size = lengthBytesUTF8(text) + 1;
    var pointer = _malloc(size);
    stringToUTF8(text, pointer, size);
    return pointer;
});
// clang-format on

namespace zemvo {

namespace {

constexpr char recording_path[] = "/session.txt";
constexpr char headless_input_path[] = "/headless-input.txt";
constexpr char replay_path[] = "/replay.txt";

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
            // A replay never saves into the browser's record, and every run of it (a seek
            // back starts the game again) reads the record the first one read.
            Block block{};
            std::optional<Block> first;
            if (storage_.read_block(block)) {
                first = block;
            }
            first_record_ = first;
            replay_record_.emplace(first);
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
            replay_record_.emplace(first_record_);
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
    // What each controller's button or stick direction held down sent, so that it comes up
    // as the key it went down as, even when the bindings changed while it was held.
    std::map<int, std::uint8_t>& pad_held() { return pad_held_; }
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
    std::optional<Block> first_record_;
    std::optional<MemoryBlockStore> replay_record_;
    std::optional<Session> session_;
    WebFrontEnd front_end_;
    std::optional<WebReplay> replay_;
    PagePicture picture_;
    KeyBindings bindings_;
    KeyRemap remap_;
    std::map<int, std::uint8_t> pad_held_;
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
std::string status_json;
std::string progress_json;

const char* prompt_name(LiveStatus::Prompt prompt) {
    switch (prompt) {
    case LiveStatus::Prompt::title:
        return "title";
    case LiveStatus::Prompt::players:
        return "players";
    case LiveStatus::Prompt::ready:
        return "ready";
    case LiveStatus::Prompt::name:
        return "name";
    case LiveStatus::Prompt::none:
        break;
    }
    return "none";
}

// The words and the hint come from the same functions as the window's title bar, so the
// page says what the window says. None of the texts holds a quote or a backslash.
std::string to_json(const LiveStatus& status) {
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    std::ostringstream out;
    out << "{\"paused\":" << flag(status.paused) << ",\"auto_fire\":" << flag(status.auto_fire)
        << ",\"muted\":" << flag(status.muted) << ",\"saves_off\":" << flag(status.saves_off)
        << ",\"prompt\":\"" << prompt_name(status.prompt) << "\",\"row\":" << status.prompt_row
        << ",\"column\":" << status.prompt_column << ",\"length\":" << status.prompt_length
        << ",\"words\":\"" << status_words(status) << "\",\"hint\":\"" << prompt_hint(status.prompt)
        << "\"}";
    return out.str();
}

// The browser's standard controller layout, button by button (its index), as the window's
// controller numbers them; the triggers (6 and 7) are no buttons there.
constexpr std::array<int, 17> standard_buttons{
    static_cast<int>(PadButton::a),
    static_cast<int>(PadButton::b),
    static_cast<int>(PadButton::x),
    static_cast<int>(PadButton::y),
    static_cast<int>(PadButton::left_shoulder),
    static_cast<int>(PadButton::right_shoulder),
    -1,
    -1,
    static_cast<int>(PadButton::back),
    static_cast<int>(PadButton::start),
    static_cast<int>(PadButton::left_stick),
    static_cast<int>(PadButton::right_stick),
    static_cast<int>(PadButton::dpad_up),
    static_cast<int>(PadButton::dpad_down),
    static_cast<int>(PadButton::dpad_left),
    static_cast<int>(PadButton::dpad_right),
    static_cast<int>(PadButton::guide),
};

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

// One controller input held or let go: `make` the PC key it plays going down (0: none). A
// controller's key goes to the machine as it is, past the keyboard's bindings, as the
// window's does.
void pad_input(WebSession& session, int source, std::uint8_t make, bool down) {
    if (latched_input(session, 1000 + source, make, down)) {
        return;
    }
    std::map<int, std::uint8_t>& held = session.pad_held();
    if (down) {
        if (make != 0 && held.emplace(source, make).second) {
            session.front_end().key_down(make);
        }
    } else if (const auto found = held.find(source); found != held.end()) {
        session.front_end().key_up(found->second);
        held.erase(found);
    }
}

}  // namespace

}  // namespace zemvo

using zemvo::headless_output;
using zemvo::live_session;
using zemvo::progress_json;
using zemvo::settings_text;
using zemvo::status_changes;
using zemvo::status_json;
using zemvo::status_seen;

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
        live_session->pad_held().clear();
        (void)live_session->latches().release_all();
        live_session->latching_down().clear();
    }
}

// Controller `pad`'s button `index` of the browser's standard layout went down (1) or up
// (0): it plays the key the session's bindings give its button, as in the window.
EMSCRIPTEN_KEEPALIVE void zemvo_pad_button(int pad, int index, int down) {
    if (live_session == nullptr || pad < 0 || pad >= 256 || index < 0 ||
        index >= static_cast<int>(zemvo::standard_buttons.size())) {
        return;
    }
    const int button = zemvo::standard_buttons[static_cast<std::size_t>(index)];
    const std::uint8_t make =
        button < 0 ? 0
                   : live_session->bindings().make_of_button(static_cast<zemvo::PadButton>(button));
    zemvo::pad_input(*live_session, pad * 64 + index, make, down != 0);
}

// Controller `pad`'s left stick came to (1) or left (0) a direction: 0 up, 1 down, 2 left,
// 3 right. The stick is the arrows, bound or not, as in the window.
EMSCRIPTEN_KEEPALIVE void zemvo_pad_stick(int pad, int direction, int down) {
    if (live_session == nullptr || pad < 0 || pad >= 256 || direction < 0 || direction > 3) {
        return;
    }
    constexpr std::array<std::uint8_t, 4> arrows{zemvo::scan::up, zemvo::scan::down,
                                                 zemvo::scan::left, zemvo::scan::right};
    zemvo::pad_input(*live_session, pad * 64 + 32 + direction,
                     arrows[static_cast<std::size_t>(direction)], down != 0);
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
    status_json = zemvo::to_json(status_seen);
    return status_json.c_str();
}

// The score and lives of the player whose turn it is, and the record block as the game holds
// it, for the page's announcements and its export of the record.
EMSCRIPTEN_KEEPALIVE const char* zemvo_progress() {
    const zemvo::World* world = live_session != nullptr ? live_session->world() : nullptr;
    if (world == nullptr) {
        return "null";
    }
    std::ostringstream out;
    out << "{\"score\":" << world->state.score << ",\"lives\":" << int{world->state.lives}
        << ",\"player\":" << int{world->state.current_player} << "}";
    progress_json = out.str();
    return progress_json.c_str();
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

// The timeline as JSON (replaying false outside a replay or after its end); its words are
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
        char* stored = stored_settings_text();
        const std::string text = stored != nullptr ? stored : "";
        std::free(stored);
        options = load_settings(arguments, text, "settings").options;
    } catch (const UsageError& error) {
        std::cerr << "zemvo: " << error.what() << '\n';
        return exit_usage;
    } catch (const SettingsError& error) {
        std::cerr << "zemvo: " << error.what() << '\n';
        return exit_usage;
    }
    if (options.replay) {
        // The page hands the recording over as text; the session reads it as a file.
        char* text = zemvo_page_replay_text();
        std::ofstream file(replay_path, std::ios::binary | std::ios::trunc);
        file << text;
        std::free(text);
        options.replay = replay_path;
    }
    try {
        live_session = new WebSession(options);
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
