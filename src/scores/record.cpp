// SPDX-License-Identifier: GPL-2.0-or-later
#include "scores/record.hpp"

#include <algorithm>

#include "machine/pc/machine.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {
constexpr std::size_t names_offset = record_table_offset + 2 * hs_slots;  // 50
}  // namespace

void take_table(WorldState& state, const std::array<std::uint8_t, 512>& block) {
    for (std::size_t slot = 0; slot < hs_slots; ++slot) {
        const std::size_t at = record_table_offset + 2 * slot;
        state.hs_scores[slot] = static_cast<std::uint16_t>(block[at] | block[at + 1] << 8);
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(names_offset + 4 * slot), 4,
                    state.hs_names[slot].begin());
    }
}

void put_table(const WorldState& state, std::array<std::uint8_t, 512>& block) {
    for (std::size_t slot = 0; slot < hs_slots; ++slot) {
        const std::size_t at = record_table_offset + 2 * slot;
        block[at] = static_cast<std::uint8_t>(state.hs_scores[slot] & 0xFFU);
        block[at + 1] = static_cast<std::uint8_t>(state.hs_scores[slot] >> 8);
        std::copy_n(state.hs_names[slot].begin(), 4,
                    block.begin() + static_cast<std::ptrdiff_t>(names_offset + 4 * slot));
    }
}

std::array<std::uint8_t, 512> default_record_block() {
    std::array<std::uint8_t, 512> block{};
    std::copy(record_header.begin(), record_header.end(), block.begin());
    for (std::size_t slot = 0; slot < hs_slots; ++slot) {
        const std::size_t at = record_table_offset + 2 * slot;
        block[at] = static_cast<std::uint8_t>(default_scores[slot] & 0xFFU);
        block[at + 1] = static_cast<std::uint8_t>(default_scores[slot] >> 8);
        std::copy(default_name.begin(), default_name.end(),
                  block.begin() + static_cast<std::ptrdiff_t>(names_offset + 4 * slot));
    }
    return block;
}

void load_high_scores(World& world) {
    WorldState& state = world.state;
    if (read_record_block([&world](Block& block) { return world.machine.read_sector(block); },
                          state.record_block)) {
        // The header and the rest of the block are kept as read, unexamined: whatever they
        // hold goes back to the record with every save.
        take_table(state, state.record_block);
        return;
    }
    // No record: the built-in table stands, in a block of our own.
    state.record_block = default_record_block();
    take_table(state, state.record_block);
}

void save_high_scores(World& world) {
    WorldState& state = world.state;
    put_table(state, state.record_block);
    // A record that cannot be written is no reason to stop a game: the table in memory
    // keeps the entry, and the next save tries again.
    (void)world.machine.write_sector(state.record_block);
}

}  // namespace zemvo
