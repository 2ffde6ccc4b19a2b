// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/session.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/dump.hpp"
#include "app/screenshot.hpp"
#include "flow/startup.hpp"
#include "machine/file_store.hpp"
#include "machine/first_read_store.hpp"
#include "machine/headless/headless.hpp"
#include "machine/input_file.hpp"
#include "machine/speaker.hpp"
#include "scores/record.hpp"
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
// leave the record a sound file. Gives one message and false when two of them meet.
bool files_apart(const std::vector<NamedFile>& files, std::ostream& err) {
    for (std::size_t later = 0; later < files.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const NamedFile& a = files[earlier];
            const NamedFile& b = files[later];
            if (a.path && b.path && (a.written || b.written) && same_file(*a.path, *b.path)) {
                err << "zemvo: " << b.option << ": \"" << *b.path << "\" is also " << a.called
                    << " (try zemvo --help)\n";
                return false;
            }
        }
    }
    return true;
}

void run_until_stopped(World& world) {
    try {
        run_game(world);
    } catch (const RunStopped&) {
    }
}

}  // namespace

int run_headless(const Options& options, std::ostream& out, std::ostream& err) {
    const bool dump_to_stdout = options.dump && *options.dump == "-";
    if (!files_apart(
            {{"--input", "the --input file", options.input, false},
             {"--scores", "the --scores file", options.scores, true},
             {"--dump", "the --dump file", dump_to_stdout ? std::nullopt : options.dump, true},
             {"--wav", "the --wav file", options.wav, true},
             {"--screenshot", "the --screenshot file", options.screenshot, true}},
            err)) {
        return exit_usage;
    }
    BlockDirective directive;
    std::unique_ptr<InputSchedule> input;
    if (options.input) {
        try {
            directive = check_input_file(*options.input);
        } catch (const InputError& error) {
            err << error.what() << '\n';
            return exit_usage;
        }
        input = std::make_unique<InputSchedule>(*options.input);
    }

    std::unique_ptr<BlockStore> store;
    if (directive.present) {
        store = std::make_unique<MemoryBlockStore>(directive.block);  // no file is touched
    } else if (options.scores) {
        store = std::make_unique<FileBlockStore>(*options.scores);
    } else {
        store = std::make_unique<NoBlockStore>();
    }

    // Open the outputs first, so a bad path is known before the run, not after it.
    if (options.screenshot) {
        if (const auto problem = screenshot_place_problem(*options.screenshot)) {
            err << "zemvo: --screenshot: " << *problem << '\n';
            return exit_failure;
        }
    }
    std::ofstream dump_file;
    if (options.dump && !dump_to_stdout) {
        dump_file.open(*options.dump, std::ios::binary | std::ios::trunc);
        if (!dump_file) {
            err << "zemvo: --dump: cannot create \"" << *options.dump << "\"\n";
            return exit_failure;
        }
    }
    std::unique_ptr<WavWriter> wav;
    if (options.wav) {
        try {
            wav = std::make_unique<WavWriter>(*options.wav, options.unit_ns);
        } catch (const std::exception&) {
            err << "zemvo: --wav: cannot create \"" << *options.wav << "\"\n";
            return exit_failure;
        }
    }

    HeadlessFrontEnd front_end(input.get(), wav.get());
    Machine machine(front_end, *store);
    machine.set_stop_clock(options.until);
    World world(machine);
    run_until_stopped(world);

    int status = exit_done;
    if (wav && !wav->finish(machine.clock())) {
        err << "zemvo: --wav: cannot write \"" << *options.wav << "\"\n";
        status = exit_failure;
    }
    if (options.dump) {
        std::ostream& target = dump_to_stdout ? out : dump_file;
        target << dump_json(world);
        target.flush();
        if (!target) {
            err << "zemvo: --dump: cannot write \"" << *options.dump << "\"\n";
            status = exit_failure;
        }
    }
    if (options.screenshot) {
        try {
            write_screenshot(machine, *options.screenshot);
        } catch (const std::exception& error) {
            err << "zemvo: --screenshot: " << error.what() << '\n';
            status = exit_failure;
        }
    }
    return status;
}

int run_session(const Options& options, FrontEnd& front_end, std::ostream& err) {
    const std::string scores = options.scores.value_or(default_scores_path());
    if (!files_apart({{"--scores", "the high-score record",
                       scores.empty() ? std::nullopt : std::optional(scores), true},
                      {"--replay", "the --replay file", options.replay, false},
                      {"--record", "the --record file", options.record, true}},
                     err)) {
        return exit_usage;
    }
    BlockDirective directive;
    if (options.replay) {
        try {
            directive = check_input_file(*options.replay);
        } catch (const InputError& error) {
            err << error.what() << '\n';
            return exit_usage;
        }
    }
    std::unique_ptr<BlockStore> store;
    if (directive.present) {
        store = std::make_unique<MemoryBlockStore>(directive.block);
    } else {
        const std::string path = options.scores.value_or(default_scores_path());
        if (path.empty()) {
            store = std::make_unique<NoBlockStore>();
        } else {
            if (!options.scores) {
                (void)make_parent_folders(path);  // a record that cannot be kept stays silent
            }
            store = std::make_unique<FileBlockStore>(path);
        }
    }
    FirstReadStore record(*store);

    std::unique_ptr<InputRecorder> recorder;
    if (options.record) {
        try {
            recorder = std::make_unique<InputRecorder>(*options.record, record.first());
        } catch (const std::exception&) {
            err << "zemvo: --record: cannot create \"" << *options.record << "\"\n";
            return exit_failure;
        }
    }

    Machine machine(front_end, record);
    if (recorder) {
        machine.set_delivery_tap(
            [&recorder](std::uint64_t clock, std::uint8_t byte) { recorder->record(clock, byte); });
    }
    World world(machine);
    run_until_stopped(world);
    if (recorder) {
        recorder->flush();
    }
    // A hidden switch for the tests of recording: the live session's state at its end, to
    // set beside the dump of a headless replay of its recording.
    if (const char* path = std::getenv("ZEMVO_DUMP_AT_EXIT"); path != nullptr && *path != '\0') {
        std::ofstream dump(path, std::ios::binary | std::ios::trunc);
        dump << dump_json(world);
    }
    return exit_done;
}

}  // namespace zemvo
