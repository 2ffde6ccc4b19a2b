// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo: the entry point.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/messages.hpp"
#include "app/options.hpp"
#include "app/session.hpp"
#include "app/settings.hpp"
#include "app/sibling_program.hpp"
#include "capture/scores_list.hpp"
#include "capture/video/video_export.hpp"
#include "machine/stores/file_store.hpp"
#include "recording/recording_check.hpp"

// zemvo itself is the door (ZEMVO_DOOR): it runs what needs no library beyond the C++
// runtime, and hands play in a window or a terminal, and the score server's client, to
// the play program (see sibling_program.hpp), which is built from this same file without it.
#if !ZEMVO_DOOR
#include "app/live.hpp"
#include "server/client/submit.hpp"
#endif

namespace {

// Standard output taken in full, or the run fails as the GNU tools do: "zemvo --help >
// /dev/full" is no success.
int with_output_written(int status) {
    // Cleared so that a stale error is not given as the reason. If a write failed earlier, the
    // stream still reads as failed, and the message may then carry no reason.
    errno = 0;
    std::cout.flush();
    // A status that already tells of a failure is kept; only a success is turned into
    // exit_failure.
    if (!std::cout && status == zemvo::exit_done) {
        std::cerr << "zemvo: cannot write to standard output"
                  << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string())
                  << '\n';
        return zemvo::exit_failure;
    }
    return status;
}

int run(const std::vector<std::string>& arguments);

}  // namespace

int main(int argc, char** argv) {
    // Everything said on standard error goes through this, whoever says it.
    zemvo::ShownControls shown_errors(std::cerr.rdbuf());
    std::cerr.rdbuf(&shown_errors);
    // The program's name is left out of the arguments. The output check runs while cerr still goes
    // through shown_errors, so its message is escaped as well.
    const int status = with_output_written(run({argv + 1, argv + argc}));
    std::cerr.flush();
    // shown_errors dies with main, but cerr lives on; it gets its own buffer back so that it never
    // points at a destroyed one.
    std::cerr.rdbuf(shown_errors.to());
    return status;
}

namespace {

int run(const std::vector<std::string>& arguments) {
    using namespace zemvo;
    Settings settings;
    try {
        settings = load_settings(arguments);
    } catch (const UsageError& error) {
        std::cerr << "zemvo: " << error.what() << " (try zemvo --help)\n";
        return exit_usage;
    } catch (const SettingsError& error) {
        std::cerr << "zemvo: " << error.what() << '\n';
        return exit_usage;
    }
    const Options& options = settings.options;
    if (options.help || options.help_all) {
        std::cout << usage_text(options.help_all);
        return exit_done;
    }
    if (options.version) {
        std::cout << version_text();
        return exit_done;
    }
#if ZEMVO_DOOR
    if (options.submit_file) {
        return run_sibling_program(SiblingProgram::play, arguments, std::cerr);
    }
#else
    if (options.submit_file) {
        const std::optional<std::string>& url =
            options.submit_url ? options.submit_url : options.server;
        if (!url) {
            std::cerr << "zemvo: --submit: no server: give --submit URL FILE, or a line "
                         "\"server = URL\" in the config file (try zemvo --help)\n";
            return exit_usage;
        }
        return submit_recording(*url, *options.submit_file, std::cout, std::cerr);
    }
#endif
    if (options.check) {
        zemvo::RecordingLimits limits;
        limits.max_clock = options.check_max_clock.value_or(zemvo::default_check_max_clock);
        limits.max_processor_time = std::chrono::seconds(
            options.check_max_cpu_seconds.value_or(zemvo::default_check_max_cpu_seconds));
        return print_recording_check(*options.check, limits, std::cout, std::cerr);
    }
    if (options.print_config) {
        print_settings(settings, std::cout);
        return exit_done;
    }
    if (options.scores_list) {
        return print_scores_list(options.scores.value_or(default_scores_path()), std::cout,
                                 std::cerr);
    }
    if (options.video && !videos_built_in()) {
        return run_sibling_program(SiblingProgram::video, arguments, std::cerr);
    }
    try {
#if ZEMVO_DOOR
        if (options.front_end != FrontEndChoice::headless) {
            return run_sibling_program(SiblingProgram::play, arguments, std::cerr);
        }
        return run_headless(options, std::cout, std::cerr);
#else
        if (options.front_end == FrontEndChoice::headless) {
            return run_headless(options, std::cout, std::cerr);
        }
        return play_live(options, std::cerr);
#endif
    } catch (const std::exception& error) {
        std::cerr << "zemvo: " << error.what() << '\n';
        return exit_failure;
    }
}

}  // namespace
