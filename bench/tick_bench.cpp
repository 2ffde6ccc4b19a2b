// SPDX-License-Identifier: GPL-2.0-or-later
// How long one tick of play takes on the processor, beside the delay units it waits: on an
// empty field, on a crowded one, on a field from late in a long recorded game, and for the
// death sequence; and the suns' drift, the step that reads every row each tick, alone on
// each field. Also counts heap allocations, which a tick must not make.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

#include "frontends/headless/headless_front_end.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/memory_store.hpp"
#include "play/death.hpp"
#include "play/life.hpp"
#include "play/suns.hpp"
#include "screen/frame.hpp"
#include "screen/glyphs.hpp"
#include "screen/world.hpp"

namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// Counts every allocation, then hands it to the usual allocator.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
// GCC cannot see that these pair with the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace zemvo {
namespace {

enum class Field { empty, crowded, late };

// The kept dump of a long recorded game, near its end: 300 suns with mould and blocks among
// them, the player low on the field.
const char* const late_dump = ZEMVO_GAMES "/threshold_wrap.44471000.json";

// A number or a hex string that follows `"key":` in the dump.
std::string dump_value(const std::string& dump, const std::string& key) {
    const std::string mark = "\"" + key + "\":";
    const std::size_t at = dump.find(mark);
    if (at == std::string::npos) {
        throw std::runtime_error(std::string(late_dump) + ": no " + key);
    }
    std::size_t first = at + mark.size();
    if (dump[first] == '"') {
        ++first;
    }
    const std::size_t end = dump.find_first_of("\",}", first);
    return dump.substr(first, end - first);
}

struct Bench {
    HeadlessFrontEnd front_end{nullptr, nullptr};
    NoBlockStore store;
    Machine machine{front_end, store};
    World world{machine};
    std::array<std::uint8_t, page_bytes> start_page{};
    WorldState start_state;

    // A life in progress: a fresh frame, the player in the middle, 5000 points to the next
    // bonus; `crowded` fills about half the interior with mould, blocks and suns; `late`
    // takes the page, the player's place, the score and the threshold from the dump.
    explicit Bench(Field field) {
        draw_frame(world);
        WorldState& s = world.state;
        s.bonus_threshold = 5000;
        s.lives = 2;
        s.player_pos = player_start;
        world.page.set_cell(player_start, cell_word(PLAYER_ATTR, PLAYER_UP));
        if (field == Field::crowded) {
            const std::array<std::uint16_t, 3> things{MOULD_CELL, BLOCK_CELL, SUN_CELL};
            unsigned pick = 0;
            for (int row = 2; row <= 23; ++row) {
                for (int column = 1; column <= 38; ++column) {
                    const bool near_player = row >= 10 && row <= 14 && column >= 17 && column <= 23;
                    if (!near_player && (row * 7 + column * 3) % 2 == 0) {
                        world.page.set_cell(cell_at(row, column), things[pick++ % things.size()]);
                    }
                }
            }
        }
        if (field == Field::late) {
            std::ifstream in(late_dump);
            const std::string dump{std::istreambuf_iterator<char>(in), {}};
            const std::string page = dump_value(dump, "page");
            if (page.size() != 2 * page_bytes) {
                throw std::runtime_error(std::string(late_dump) + ": no whole page");
            }
            for (CellOffset o = 0; o < page_bytes; o += 2) {
                const auto byte = [&page](std::size_t at) {
                    return static_cast<unsigned>(std::stoul(page.substr(2 * at, 2), nullptr, 16));
                };
                world.page.set_cell(o, static_cast<std::uint16_t>(byte(o + 1U) << 8 | byte(o)));
            }
            s.player_pos = static_cast<CellOffset>(std::stoul(dump_value(dump, "player_pos")));
            s.score = static_cast<std::uint16_t>(std::stoul(dump_value(dump, "score")));
            s.bonus_threshold =
                static_cast<std::uint16_t>(std::stoul(dump_value(dump, "bonus_threshold")));
        }
        start_page = world.page.bytes();
        start_state = world.state;
    }

    void restore() {
        for (int row = 0; row < page_rows; ++row) {
            std::memcpy(world.page.row_cells(row), start_page.data() + row * row_bytes, row_bytes);
        }
        const std::uint16_t rng = world.state.rng_state;
        world.state = start_state;
        world.state.rng_state = rng;  // a different course each time round
    }
};

// Each iteration is a run of ticks from the starting field, up to 64 or until the player
// dies (the death test comes first in a tick, so the run stops before a death would run).
// Only the ticks are timed: the field is set back between runs, outside the timed region,
// so a crowded field, where the player dies every few ticks, still times the tick alone.
void run_ticks(benchmark::State& state, Field field) {
    Bench b(field);
    std::uint64_t ticks = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        b.restore();
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        int run = 0;
        do {
            play_tick(b.world);
        } while (++run < 64 && b.world.state.player_dead != 1);
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        allocated += allocations.load(std::memory_order_relaxed) - before;
        ticks += static_cast<std::uint64_t>(run);
    }
    // The figure to read: the time of one tick (the iteration's is that of a run of them).
    state.counters["per_tick"] = benchmark::Counter(
        static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_tick"] =
        benchmark::Counter(static_cast<double>(allocated) / static_cast<double>(ticks));
}

void BM_TickEmptyField(benchmark::State& state) { run_ticks(state, Field::empty); }
void BM_TickCrowdedField(benchmark::State& state) { run_ticks(state, Field::crowded); }
void BM_TickLateField(benchmark::State& state) { run_ticks(state, Field::late); }

// The drift alone, the field restored every 64 calls: by then the suns near the player have
// closed in on him and stand still, and the rest still drift.
void run_drift(benchmark::State& state, Field field) {
    Bench b(field);
    std::uint64_t calls = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        if (++calls % 64 == 0) {
            b.restore();
        }
        drift_suns(b.world);
        allocated += allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocations_per_call"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

void BM_DriftSunsEmptyField(benchmark::State& state) { run_drift(state, Field::empty); }
void BM_DriftSunsCrowdedField(benchmark::State& state) { run_drift(state, Field::crowded); }
void BM_DriftSunsLateField(benchmark::State& state) { run_drift(state, Field::late); }

void BM_DeathSequence(benchmark::State& state) {
    Bench b(Field::crowded);
    for (auto _ : state) {
        b.restore();
        death_sequence(b.world);
    }
    // 160 explosion beeps and 836 curtain cells each: the cost per beep-paced step.
    state.counters["per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (160 + 836),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_TickEmptyField)->UseManualTime();
BENCHMARK(BM_TickCrowdedField)->UseManualTime();
BENCHMARK(BM_TickLateField)->UseManualTime();
BENCHMARK(BM_DeathSequence);
BENCHMARK(BM_DriftSunsEmptyField);
BENCHMARK(BM_DriftSunsCrowdedField);
BENCHMARK(BM_DriftSunsLateField);

}  // namespace
}  // namespace zemvo

BENCHMARK_MAIN();
