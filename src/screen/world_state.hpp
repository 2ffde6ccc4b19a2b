// SPDX-License-Identifier: GPL-2.0-or-later
// The game's variables: positions, flags, scores, per-player values and constant tables.
#pragma once

#include <array>
#include <cstdint>

#include "screen/playfield.hpp"

namespace zemvo {

// Indices into held_keys, in the order the keyboard handler keeps them.
enum HeldKey : std::size_t {
    held_space = 0,
    held_up = 1,
    held_left = 2,
    held_right = 3,
    held_down = 4
};

inline constexpr std::size_t hs_slots = 12;
inline constexpr std::size_t hs_name_length = 4;
inline constexpr std::size_t record_bytes = 512;

struct WorldState {
    std::array<std::uint16_t, 38> curtain_depth{};
    std::array<std::uint8_t, 5> held_keys{};
    std::uint16_t score = 0;
    std::uint16_t high_score = 0;
    std::uint16_t mould_count = 0;
    std::uint8_t auto_fire = 0;
    std::uint16_t rng_state = 0x0E5B;
    // Up, right, down, left, then the diagonals: the shot flies along entry `facing`, spark i
    // along entry i.
    static constexpr std::array<std::int16_t, 8> direction_deltas{-80, 2, 80, -2, -82, -78, 78, 82};
    static constexpr std::array<std::uint8_t, 4> facing_glyphs{0x18, 0x1A, 0x19, 0x1B};
    std::array<CellOffset, 8> spark_positions{};
    CellOffset heart_pos = 0;
    CellOffset player_pos = 0;
    CellOffset club_pos = 0;
    CellOffset shot_pos = 0;
    CellOffset smiley_pos = 0;
    std::int8_t club_step = 0;   // 0 no club, +2 running right, -2 running left
    std::int16_t shot_step = 0;  // 0 no shot, else the direction delta of its flight
    std::uint8_t facing = 0;     // 0 up, 1 right, 2 down, 3 left
    static constexpr std::array<std::uint8_t, 28> status_template{
        '0', '0', '0', '0', '0', ' ', ' ', '0', ' ', ' ', 'Z', 'e', 'm', 'v',
        'o', ' ', ' ', 'H', 'i', 'g', 'h', '-', '0', '0', '0', '0', '0', 0};
    std::uint8_t lives = 0;
    std::uint16_t bonus_threshold = 0;
    std::uint8_t heart_active = 0;
    std::uint8_t smiley_active = 0;
    std::uint8_t player_dead = 0;
    std::array<std::uint8_t, 8> number_text{' ', ' ', ' ', ' ', ' ', ' ', ' ', 0};
    static constexpr std::array<std::uint16_t, 5> powers_of_ten{1, 10, 100, 1000, 10000};
    std::array<std::uint16_t, hs_slots> hs_scores{};
    std::array<std::array<std::uint8_t, hs_name_length>, hs_slots> hs_names{};
    std::uint8_t current_player = 0;
    std::uint8_t last_player = 0;
    std::array<std::uint16_t, 2> saved_scores{};
    std::array<std::uint16_t, 2> saved_thresholds{};
    std::array<std::uint8_t, 2> saved_lives{};
    std::array<std::uint8_t, record_bytes> record_block{};

    WorldState();
};

}  // namespace zemvo
