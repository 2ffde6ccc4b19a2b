// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: start-up from any 512-byte record, then a few hundred thousand units of the
// program: the title showing whatever table the record holds, and any keys the rest of the
// input gives (decoded as in scan_schedule). The record must come through unexamined: its
// table taken as it stands, the block kept byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frontends/headless/headless_front_end.hpp"
#include "harness.hpp"
#include "machine/stores/memory_store.hpp"
#include "scores/record.hpp"
#include "screen/world.hpp"

namespace {
// Past the banner and several passes of the title's logo colours; too short for any game to
// reach its end and save.
constexpr std::uint64_t run_units = 400'000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zemvo;
    Block block{};
    const std::size_t block_bytes = std::min(size, block.size());
    std::copy_n(data, block_bytes, block.begin());
    const auto schedule = fuzz::decode_schedule(data + block_bytes, size - block_bytes);

    MemoryBlockStore store(block);
    fuzz::ScheduleFrontEnd front_end(schedule);
    Machine machine(front_end, store);
    World world(machine);
    front_end.attach(&world);
    fuzz::run_until(world, run_units);

    if (world.state.record_block != block) {
        fuzz::fault("the record block changed although nothing was saved");
    }
    WorldState table;
    take_table(table, block);
    if (world.state.hs_scores != table.hs_scores || world.state.hs_names != table.hs_names) {
        fuzz::fault("the table in play is not the one the record holds");
    }
    if (store.block() != block) {
        fuzz::fault("the record was written");
    }
    return 0;
}
