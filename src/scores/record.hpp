// SPDX-License-Identifier: GPL-2.0-or-later
// The top-ten table and its 512-byte record block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zemvo {

struct World;
struct WorldState;

inline constexpr std::size_t record_header_offset = 0;
inline constexpr std::size_t record_table_offset = 26;  // 12 scores, then 12 names
inline constexpr std::size_t record_table_bytes = 72;
inline constexpr std::array<std::uint8_t, 26> record_header{
    'Z', 'e', 'm', 'v', 'o', ' ', 'H', 'i', 'g', 'h', ' ', 'S', 'c',
    'o', 'r', 'e', 's', ' ', '-', ' ', 'W', 'e', 'n', 'l', 'o', 0};
inline constexpr std::array<std::uint16_t, 12> default_scores{100, 90, 80, 70, 60, 50,
                                                              40,  30, 20, 10, 5,  2};
inline constexpr std::array<std::uint8_t, 4> default_name{'T', 'o', 'v', 'a'};

// A block of our own: the header and the built-in table, zeros after them.
std::array<std::uint8_t, 512> default_record_block();
// The table bytes of a block into hs_scores and hs_names, all twelve slots.
void take_table(WorldState& state, const std::array<std::uint8_t, 512>& block);
// hs_scores and hs_names into the table bytes of a block; the rest of the block unchanged.
void put_table(const WorldState& state, std::array<std::uint8_t, 512>& block);

// How many times a failed read of the record is tried before the built-in table stands.
inline constexpr int record_read_attempts = 3;

// Reads the record through `read_sector` (a call that fills a block and says whether it
// could), trying again after a failure, as a disk read may fail once and then succeed; false
// when every attempt failed. The one place this rule is kept: the start-up's load, a
// session's first read and the scores list all read the record through it.
template <typename ReadSector>
bool read_record_block(ReadSector&& read_sector, std::array<std::uint8_t, 512>& block) {
    for (int attempt = 0; attempt < record_read_attempts; ++attempt) {
        if (read_sector(block)) {
            return true;
        }
    }
    return false;
}

void load_high_scores(World& world);
void save_high_scores(World& world);

}  // namespace zemvo
