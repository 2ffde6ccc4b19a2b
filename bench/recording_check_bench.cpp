// SPDX-License-Identifier: GPL-2.0-or-later
// A recording checked in the process, without the program's start: the longest recorded
// game (threshold_wrap, 45 million units, the bonus threshold wrapping past 65535) made into
// a recording by a headless run's --record, then each iteration replays it and holds it to
// its checks, as `zemvo --check` and a server taking recordings do.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/options.hpp"
#include "app/session.hpp"
#include "recording/recording_check.hpp"

namespace {

std::string longest_game_recording() {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zemvo-bench-check-" + std::to_string(getpid()) + ".rec"))
                                 .string();
    zemvo::Options options;
    options.front_end = zemvo::FrontEndChoice::headless;
    options.until = 45204000;
    options.input = std::string(ZEMVO_GAMES) + "/threshold_wrap.txt";
    options.record = path;
    std::ostringstream out;
    std::ostringstream err;
    if (zemvo::run_headless(options, out, err) != 0) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    return text;
}

void BM_CheckLongestRecordedGame(benchmark::State& state) {
    const std::string text = longest_game_recording();
    if (text.empty()) {
        state.SkipWithError("the recording could not be made");
        return;
    }
    for (auto _ : state) {
        const zemvo::RecordingReport report = zemvo::check_recording(text, {});
        if (report.outcome != zemvo::RecordingOutcome::verified) {
            state.SkipWithError(report.message.c_str());
            return;
        }
        benchmark::DoNotOptimize(report.clock);
    }
}
BENCHMARK(BM_CheckLongestRecordedGame)->Unit(benchmark::kMillisecond);

}  // namespace
