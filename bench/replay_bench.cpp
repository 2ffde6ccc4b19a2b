// SPDX-License-Identifier: GPL-2.0-or-later
// Seeking in a long replay: a recording of 10^9 delay units (seven hours at the usual 25 us)
// of keys pressed at random -- lives played, games over, names typed, the title passed again
// and again -- is watched through once, as the viewer's engine does, keeping its snapshots;
// then each iteration seeks to a random clock, forward or back. The figures: the time of a
// seek (mean, and the worst in `worst_ms`), the time to watch it all through (`survey_s`),
// and what the snapshot processes hold of memory (their proportional share, `snapshots_pss_MiB`,
// and what only they hold, `snapshots_private_MiB`, page tables included).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app/options.hpp"
#include "app/replay_theatre.hpp"
#include "app/session.hpp"

namespace {

constexpr std::uint64_t recording_units = 1000000000;

// Random keys of every kind the game takes, about one every 10^4 units.
std::string write_recording() {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("zemvo-bench-replay-" + std::to_string(getpid()) + ".txt"))
                           .string();
    std::ofstream out(path);
    out << "block none\n";
    std::mt19937_64 random(1);
    const unsigned char held[] = {0x48, 0x4B, 0x4D, 0x50, 0x39};          // arrows, Space
    const unsigned char tapped[] = {0x10, 0x11, 0x02, 0x02, 0x1E, 0x3B};  // Q W 1 1 A F1
    std::uniform_int_distribution<std::uint64_t> gap(2000, 18000);
    std::uniform_int_distribution<int> choice(0, 10);
    for (std::uint64_t clock = 200000; clock < recording_units; clock += gap(random)) {
        const int pick = choice(random);
        char line[64];
        if (pick < 5) {
            const unsigned char make = held[pick];
            const bool down = (random() & 1U) != 0;
            std::snprintf(line, sizeof line, "%llu %02x\n", static_cast<unsigned long long>(clock),
                          down ? make : make | 0x80U);
        } else {
            const unsigned char make = tapped[pick - 5];
            std::snprintf(line, sizeof line, "%llu %02x %02x\n",
                          static_cast<unsigned long long>(clock), make, make | 0x80U);
        }
        out << line;
    }
    out << recording_units << " 1e 9e\n";
    return path;
}

// Kibibytes of a /proc/PID/smaps_rollup or status field.
double field_kib(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    std::string line;
    double total = 0;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            total += std::stod(line.substr(field.size()));
        }
    }
    return total;
}

void BM_ReplaySeekIn1e9Units(benchmark::State& state) {
    using namespace zemvo;
    using clock = std::chrono::steady_clock;
    const std::string path = write_recording();
    const Options options = parse_options({"--replay", path, "--mute"});
    Session session(options, SessionKind::interactive);
    ReplayEngine engine(replay_keys(session),
                        replay_game(session, [&session](FrontEnd& front_end, std::ostream& out) {
                            return session.run(front_end, out);
                        }));
    const auto began = clock::now();
    (void)engine.seek(recording_units);
    const double survey_s = std::chrono::duration<double>(clock::now() - began).count();

    double pss_kib = 0;
    double private_kib = 0;
    for (const auto& snapshot : engine.snapshots()) {
        const std::string proc = "/proc/" + std::to_string(snapshot.pid);
        pss_kib += field_kib(proc + "/smaps_rollup", "Pss:");
        private_kib += field_kib(proc + "/smaps_rollup", "Private_Clean:") +
                       field_kib(proc + "/smaps_rollup", "Private_Dirty:") +
                       field_kib(proc + "/status", "VmPTE:");
    }

    std::mt19937_64 random(2);
    std::uniform_int_distribution<std::uint64_t> targets(0, recording_units);
    double worst_ms = 0;
    for (auto _ : state) {
        const std::uint64_t target = targets(random);
        const auto start = clock::now();
        const ReplayStop& stop = engine.seek(target);
        const double took_ms =
            std::chrono::duration<double, std::milli>(clock::now() - start).count();
        worst_ms = std::max(worst_ms, took_ms);
        benchmark::DoNotOptimize(stop.clock);
        state.SetIterationTime(took_ms / 1000);
    }
    state.counters["worst_ms"] = worst_ms;
    state.counters["survey_s"] = survey_s;
    state.counters["snapshots"] = static_cast<double>(engine.snapshots().size());
    state.counters["interval_units"] = static_cast<double>(engine.interval_units());
    state.counters["snapshots_pss_MiB"] = pss_kib / 1024;
    state.counters["snapshots_private_MiB"] = private_kib / 1024;
    // What the recording holds: the deaths and the name entries, counted by the engine's
    // own jumps from the start to the end.
    (void)engine.seek(0);
    int deaths = 0;
    int names = 0;
    for (;;) {
        ReplayRun run;
        run.target = recording_units;
        run.until = ReplayRun::death | ReplayRun::name_entry;
        const ReplayStop& stop = engine.run(run);
        if (stop.why == ReplayStop::Why::death) {
            ++deaths;
        } else if (stop.why == ReplayStop::Why::name_entry) {
            ++names;
        } else {
            break;
        }
    }
    state.counters["deaths"] = deaths;
    state.counters["name_entries"] = names;
    std::ostringstream messages;
    (void)engine.finish(messages);
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_ReplaySeekIn1e9Units)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
