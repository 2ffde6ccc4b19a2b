// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/session.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "app/messages.hpp"
#include "capture/dump.hpp"
#include "capture/screenshot.hpp"
#include "capture/video/video_export.hpp"
#include "capture/wav_writer.hpp"
#include "flow/startup.hpp"
#include "frontends/headless/headless_front_end.hpp"
#include "machine/pc/shown_text.hpp"
#include "machine/stores/file_store.hpp"
#include "machine/stores/memory_store.hpp"
#include "recording/recording_session.hpp"
#include "recording/state_hash.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

// One file that a run uses, and whether the run writes it.
struct NamedFile {
    const char* option;  // the option naming it
    const char* called;  // what it is, in a message
    std::optional<std::string> path;
    bool written;
};

// The settings a viewer of the session's recording sees, as its header's "settings" field
// says them. The font by its name alone: where it lies on the player's disk is nobody's
// business.
std::string viewer_settings(const Options& options) {
    const std::string font =
        options.font ? std::filesystem::path(*options.font).filename().string() : "built-in";
    return std::string("scale=") + (options.scale == ScaleChoice::integer ? "integer" : "fit") +
           " mute=" + (options.mute ? "yes" : "no") + " font=" + shown(font) +
           " palette=" + std::string(palette_name(options.look.palette)) +
           " blink=" + (options.look.blink == BlinkChoice::bright ? "bright" : "blink") +
           " calm-flashing=" + (options.look.calm_flashing ? "yes" : "no") +
           " crt=" + (options.look.crt ? "yes" : "no");
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) {
        return true;
    }
    // A file yet to be made: the same place when the paths lead to the same name.
    const auto place_a = std::filesystem::weakly_canonical(a, error);
    if (error) {
        return a == b;
    }
    const auto place_b = std::filesystem::weakly_canonical(b, error);
    return error ? a == b : place_a == place_b;
}

// A file that the run writes must be no other file it uses: "--input game.txt --dump
// game.txt" would truncate the recording before it was replayed, "--scores s --wav s" would
// leave the record a sound file. Throws one message when two of them meet.
void keep_files_apart(const std::vector<NamedFile>& files) {
    for (std::size_t later = 0; later < files.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const NamedFile& a = files[earlier];
            const NamedFile& b = files[later];
            if (a.path && b.path && (a.written || b.written) && same_file(*a.path, *b.path)) {
                throw SessionError(exit_usage, std::string("zemvo: ") + b.option + ": \"" +
                                                   *b.path + "\" is also " + a.called +
                                                   " (try zemvo --help)");
            }
        }
    }
}

// A recording replaces only what is safe to lose: an earlier recording (its first line
// says so), an empty file, or nothing. Anything else there (a plain input file, notes, a
// picture) is the player's and is refused whole, as a save refuses a file that is not a
// record. A FIFO or a device is written to, not replaced, and is let be.
std::optional<std::string> record_target_problem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        return std::nullopt;
    }
    if (fs::is_directory(status)) {
        return "\"" + path + "\" is a folder";
    }
    if (!fs::is_regular_file(status)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "\"" + path + "\" is there and cannot be read, so it is not replaced";
    }
    std::string first;
    if (!std::getline(in, first) && in.eof()) {
        return std::nullopt;  // empty
    }
    if (first.rfind(recording_first_line_start, 0) == 0) {
        return std::nullopt;
    }
    return "\"" + path + "\" is there and is not an earlier recording (its first line is not \"" +
           std::string(recording_first_line_start) +
           "N\"); it is left as it is: name another file, or remove it first";
}

std::optional<std::string> file_dump(const Options& options) {
    return options.dump && *options.dump == "-" ? std::nullopt : options.dump;
}

}  // namespace

Session::Session(const Options& options, SessionKind kind, BlockStore* record_place)
    : options_(options), kind_(kind) {
    const bool headless = kind == SessionKind::headless;
    front_end_name_ = headless ? "headless" : "interactive";
    // The record of interactive play lives at the usual place unless told otherwise; a
    // headless run touches none unless told, and nor does a replay: it is the headless game
    // of its recording, and the games watched are no games the player played.
    const bool replay = !headless && options.replay.has_value();
    std::optional<std::string> scores = options.scores;
    if (!scores && !headless && !replay && record_place == nullptr) {
        if (std::string usual = default_scores_path(); !usual.empty()) {
            scores = std::move(usual);
        }
    }
    const std::optional<std::string>& keys = headless ? options.input : options.replay;
    // In the order the options are usually given, so the message names the later one.
    if (headless) {
        keep_files_apart({{"--input", "the --input file", keys, false},
                          {"--scores", "the --scores file", scores, true},
                          {"--record", "the --record file", options.record, true},
                          {"--dump", "the --dump file", file_dump(options), true},
                          {"--wav", "the --wav file", options.wav, true},
                          {"--screenshot", "the --screenshot file", options.screenshot, true},
                          {"--video", "the --video file", options.video, true}});
    } else {
        keep_files_apart({{"--scores", "the high-score record", scores, true},
                          {"--replay", "the --replay file", keys, false},
                          {"--record", "the --record file", options.record, true},
                          {"--dump", "the --dump file", file_dump(options), true}});
    }

    if (options.record) {
        if (const auto problem = record_target_problem(*options.record)) {
            throw SessionError(exit_usage, "zemvo: --record: " + *problem);
        }
    }

    BlockDirective directive;
    if (keys) {
        try {
            // A headless run reads its input once, checking each line as it comes to it.
            input_ = std::make_unique<InputSchedule>(
                *keys, headless ? InputSchedule::Reading::streamed
                                : InputSchedule::Reading::checked_first);
        } catch (const InputError& error) {
            throw SessionError(exit_usage, std::string("zemvo: ") + error.what());
        }
        directive = input_->directive();
    }

    BlockStore* store = record_place;
    if (directive.present) {
        // The input file says what the record holds: no file is touched.
        own_store_ = std::make_unique<MemoryBlockStore>(directive.block);
        store = own_store_.get();
    } else if (store == nullptr && scores) {
        if (!options.scores) {
            (void)make_parent_folders(*scores);  // a record that cannot be kept stays silent
        }
        auto file = std::make_unique<FileBlockStore>(*scores);
        if (const auto kept = file->kept_file_reason()) {
            std::cerr << "zemvo: " << *kept << '\n';  // once: the game goes on without saves
            status_.saves_off = true;
        }
        own_store_ = std::move(file);
        store = own_store_.get();
    } else if (store == nullptr) {
        if (!headless && !replay) {
            std::cerr << "zemvo: no place for a record (no absolute XDG_DATA_HOME, no HOME): "
                         "scores will not be saved\n";
            status_.saves_off = true;
        }
        own_store_ = std::make_unique<NoBlockStore>();
        store = own_store_.get();
    }
    record_ = std::make_unique<FirstReadStore>(*store);

    if (options.record) {
        try {
            recorder_ = std::make_unique<InputRecorder>(*options.record);
        } catch (const std::exception&) {
            throw SessionError(exit_failure,
                               "zemvo: --record: cannot create \"" + *options.record + "\"");
        }
    }
}

Session::~Session() = default;

// Between the machine and a live front end: before each advance reaches the front end, the
// status takes what the game's state says of it (auto-fire), so the front end shows it with
// the page of the same moment.
class Session::StatusTap final : public FrontEnd {
public:
    StatusTap(Session& session, FrontEnd& inner) : session_(session), inner_(inner) {}
    void clock_advanced(Machine& machine) override {
        if (session_.world_) {
            session_.status_.auto_fire = session_.world_->state.auto_fire != 0;
        }
        inner_.clock_advanced(machine);
    }
    void speaker_changed(const Machine& machine, bool sounding) override {
        inner_.speaker_changed(machine, sounding);
    }

private:
    Session& session_;
    FrontEnd& inner_;
};

void Session::wait_began(KeyWait wait, int row, int column, int length) {
    games_->wait_began(wait, row, column, length);
    if (wait == KeyWait::pause) {
        status_.paused = true;
        return;
    }
    switch (wait) {
    case KeyWait::title:
        status_.prompt = LiveStatus::Prompt::title;
        break;
    case KeyWait::players:
        status_.prompt = LiveStatus::Prompt::players;
        break;
    case KeyWait::ready:
        status_.prompt = LiveStatus::Prompt::ready;
        break;
    case KeyWait::name:
    case KeyWait::pause:
        status_.prompt = LiveStatus::Prompt::name;
        break;
    }
    status_.prompt_row = row;
    status_.prompt_column = column;
    status_.prompt_length = length;
}

void Session::wait_ended(KeyWait wait) {
    games_->wait_ended(wait);
    if (wait == KeyWait::pause) {
        status_.paused = false;
        return;
    }
    status_.prompt = LiveStatus::Prompt::none;
    status_.prompt_length = 0;
}

int Session::run(FrontEnd& front_end, std::ostream& messages) {
    const bool live = kind_ == SessionKind::interactive;
    HeldCheckTap held_checks(front_end, held_checks_);
    StatusTap tap(*this, held_checks_.empty() ? front_end : held_checks);
    status_.muted = options_.mute;
    FrontEnd* outer =
        live ? static_cast<FrontEnd*>(&tap) : (held_checks_.empty() ? &front_end : &held_checks);
    std::optional<CheckLineTap> check_lines;
    if (recorder_) {
        recorder_->begin(
            recording_header(options_.unit_ns, front_end_name_, viewer_settings(options_)),
            record_->first());
        check_lines.emplace(*outer, *recorder_);
        outer = &*check_lines;
    }
    machine_ = std::make_unique<Machine>(*outer, *record_);
    if (kind_ == SessionKind::headless) {
        machine_->set_stop_clock(options_.until);
    }
    bool told = false;
    const auto tell_recording_failure = [this, &messages, &told] {
        if (recorder_ && recorder_->failed() && !told) {
            // Said at once, while the player can still stop; the game goes on.
            messages << "zemvo: --record: cannot write " << quoted_path(*options_.record) << ": "
                     << recorder_->failure() << '\n';
            messages.flush();
            told = true;
        }
    };
    tell_recording_failure();
    if (recorder_) {
        machine_->set_delivery_tap(
            [this, &tell_recording_failure](std::uint64_t clock, std::uint8_t byte) {
                recorder_->record(clock, byte);
                tell_recording_failure();
            });
    }
    world_ = std::make_unique<World>(*machine_);
    games_ = std::make_unique<GameResults>(*world_);
    world_->waits = this;
    if (check_lines) {
        check_lines->attach(*world_);
    }
    const std::optional<std::string>& keys = live ? options_.replay : options_.input;
    std::optional<ReplayChecks> replay_checks;
    if (input_) {
        replay_checks.emplace(*world_, *keys == "-" ? "standard input" : *keys);
        input_->set_check_listener(&*replay_checks);
        held_checks.attach(*replay_checks);
    }
    try {
        run_game(*world_);
    } catch (const RunStopped&) {
    }
    if (input_) {
        input_->set_check_listener(nullptr);
    }
    if (recorder_) {
        // The state at the stop, after the bytes of its clock, ends the recording: a replay
        // that matches to there has played the same games.
        recorder_->check(machine_->clock(), state_hash(*world_));
        for (const std::string& line : recording_end(machine_->clock(), games_->results())) {
            recorder_->comment(line);
        }
    }
    flush_recording();
    tell_recording_failure();
    machine_->set_delivery_tap(nullptr);
    world_->waits = nullptr;
    int status = told ? exit_failure : exit_done;
    if (input_ && input_->error()) {
        messages << "zemvo: " << *input_->error() << '\n';
        status = exit_usage;
    } else if (replay_checks && replay_checks->failed()) {
        messages << "zemvo: " << replay_checks->failure() << '\n';
        status = exit_failure;
    }
    return status;
}

std::string Session::recording_end_now() const {
    if (machine_ == nullptr || games_ == nullptr) {
        return {};
    }
    std::string text;
    for (const std::string& line : recording_end(machine_->clock(), games_->results())) {
        text += "# " + line + "\n";
    }
    return text;
}

void Session::flush_recording() {
    if (recorder_) {
        recorder_->flush();
    }
}

int write_final_dump(const Session& session, const std::string& path, std::ostream& err) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file && session.world() != nullptr) {
        file << dump_json(*session.world());
        file.flush();
    }
    if (!file) {
        err << "zemvo: --dump: cannot write \"" << path << "\"\n";
        return exit_failure;
    }
    return exit_done;
}

int run_headless(const Options& options, std::ostream& out, std::ostream& err) {
    std::optional<Session> session;
    try {
        session.emplace(options, SessionKind::headless);
    } catch (const SessionError& error) {
        err << error.what() << '\n';
        return error.status();
    }

    // Open the outputs first, so a bad path is known before the run, not after it.
    if (options.screenshot) {
        if (const auto problem = screenshot_place_problem(*options.screenshot)) {
            err << "zemvo: --screenshot: " << *problem << '\n';
            return exit_failure;
        }
    }
    if (options.video) {
        if (const auto problem = video_place_problem(*options.video)) {
            err << "zemvo: --video: " << *problem << '\n';
            return exit_failure;
        }
    }
    const std::optional<std::string> dump_path = file_dump(options);
    // The input is read as the run goes: a bad line found on the way leaves no output that
    // the run made (one that was there before is truncated by then, as by any run).
    const auto absent = [](const std::optional<std::string>& path) {
        std::error_code error;
        return path && !std::filesystem::exists(*path, error) && !error;
    };
    const bool dump_made = absent(dump_path);
    const bool wav_made = absent(options.wav);
    std::ofstream dump_file;
    if (dump_path) {
        dump_file.open(*dump_path, std::ios::binary | std::ios::trunc);
        if (!dump_file) {
            err << "zemvo: --dump: cannot create \"" << *dump_path << "\"\n";
            return exit_failure;
        }
    }
    std::unique_ptr<WavWriter> wav;
    if (options.wav) {
        try {
            // The exact square unless a model or a volume is asked for.
            wav = std::make_unique<WavWriter>(
                *options.wav, options.unit_ns,
                SpeakerSettings{options.speaker.value_or(SpeakerModel::raw),
                                options.volume.value_or(100)});
        } catch (const std::exception&) {
            err << "zemvo: --wav: cannot create \"" << *options.wav << "\"\n";
            return exit_failure;
        }
    }

    HeadlessFrontEnd front_end(session->input(), wav.get());
    std::optional<std::ostream> terminal_err;  // before the export, which writes on it
    std::optional<VideoExport> video;
    try {
        // A bar redrawn in place for a person watching a terminal, written on the terminal
        // itself, past the filter that shows control bytes (the bar's carriage returns are
        // its own, not outside text); a log gets a few plain lines.
        std::optional<VideoRequest> request;
        if (options.video) {
            request =
                VideoRequest{*options.video,  options.video_scale.value_or(default_video_scale),
                             options.look,    options.video_lossless,
                             options.unit_ns, options.until.value_or(0)};
        }
        const bool terminal = isatty(STDERR_FILENO) == 1;
        if (terminal) {
            std::streambuf* to = err.rdbuf();
            if (const auto* shown = dynamic_cast<ShownControls*>(to); shown != nullptr) {
                to = shown->to();
            }
            err.flush();
            terminal_err.emplace(to);
        }
        video.emplace(request, front_end, terminal_err ? *terminal_err : err, terminal);
    } catch (const VideoExportError& error) {
        err << error.what() << '\n';
        return exit_failure;
    }
    int status = session->run(video->front_end(), err);
    if (session->input() != nullptr && session->input()->error()) {
        // The video is never put in place: its unfinished file goes with the recorder.
        video.reset();
        wav.reset();
        dump_file.close();
        std::error_code ignored;
        if (wav_made) {
            std::filesystem::remove(*options.wav, ignored);
        }
        if (dump_made) {
            std::filesystem::remove(*dump_path, ignored);
        }
        return status;
    }
    if (video->finish(err) != exit_done) {
        status = exit_failure;
    }
    const Machine& machine = *session->machine();
    if (wav && !wav->finish(machine.clock())) {
        err << "zemvo: --wav: cannot write \"" << *options.wav << "\"\n";
        status = exit_failure;
    }
    if (options.dump) {
        std::ostream& target = dump_path ? dump_file : out;
        target << dump_json(*session->world());
        target.flush();
        if (!target) {
            err << "zemvo: --dump: cannot write \"" << *options.dump << "\"\n";
            status = exit_failure;
        }
    }
    if (options.screenshot) {
        try {
            write_screenshot(machine, *options.screenshot, options.look);
        } catch (const std::exception& error) {
            err << "zemvo: --screenshot: " << error.what() << '\n';
            status = exit_failure;
        }
    }
    return status;
}

}  // namespace zemvo
