// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: a game driven by arbitrary scan bytes at arbitrary times, the fuzzer's bytes
// decoded into a schedule (see decode_schedule). The program runs from power-on for a bounded
// number of units past the last byte, with the world checked at every advance of the clock
// and at the stop.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "harness.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/memory_store.hpp"
#include "screen/world.hpp"

namespace {
// After the last byte the game runs on a while, so that what the keys set going plays out.
constexpr std::uint64_t units_after_last_byte = 262'144;
// About a hundred seconds of play: time for lives to be lost and games to end.
constexpr std::uint64_t most_units = 4'194'304;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zemvo;
    const auto schedule = fuzz::decode_schedule(data, size);
    const std::uint64_t last = schedule.empty() ? 0 : schedule.back().clock;
    const std::uint64_t stop = std::min(last + units_after_last_byte, most_units);

    // An all-zero record: every score makes the table, so games that end go through name
    // entry and the save.
    MemoryBlockStore store(Block{});
    fuzz::ScheduleFrontEnd front_end(schedule);
    Machine machine(front_end, store);
    World world(machine);
    front_end.attach(&world);
    fuzz::run_until(world, std::max<std::uint64_t>(stop, 65'536));
    return 0;
}
