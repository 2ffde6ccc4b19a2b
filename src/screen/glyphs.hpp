// SPDX-License-Identifier: GPL-2.0-or-later
// The glyph vocabulary that every rule shares. The codes are fixed values, not merely
// distinct ones: several rules compare them by range.
#pragma once

#include <cstdint>

#include "screen/playfield.hpp"

namespace zemvo {

// Character codes (code page 437).
inline constexpr std::uint8_t EMPTY = 0x20;
inline constexpr std::uint8_t MOULD = 0xB1;
inline constexpr std::uint8_t GROWTH_TAG = 0xB0;
inline constexpr std::uint8_t BLOCK = 0xDB;
inline constexpr std::uint8_t SUN = 0x0F;
inline constexpr std::uint8_t HEART = 0x03;
inline constexpr std::uint8_t CLUB = 0x05;
inline constexpr std::uint8_t SMILEY = 0x02;
inline constexpr std::uint8_t SHOT = 0xFA;
inline constexpr std::uint8_t PLAYER_UP = 0x18;
inline constexpr std::uint8_t PLAYER_RIGHT = 0x1A;
inline constexpr std::uint8_t PLAYER_DOWN = 0x19;
inline constexpr std::uint8_t PLAYER_LEFT = 0x1B;
inline constexpr std::uint8_t SPARK = 0x2A;
inline constexpr std::uint8_t FRAME_HORIZONTAL = 0xCD;
inline constexpr std::uint8_t FRAME_VERTICAL = 0xBA;
inline constexpr std::uint8_t FRAME_TOP_LEFT = 0xC9;
inline constexpr std::uint8_t FRAME_TOP_RIGHT = 0xBB;
inline constexpr std::uint8_t FRAME_BOTTOM_LEFT = 0xC8;
inline constexpr std::uint8_t FRAME_BOTTOM_RIGHT = 0xBC;

// Whole cell words, as the rules write them.
inline constexpr std::uint16_t EMPTY_CELL = cell_word(0x02, EMPTY);
inline constexpr std::uint16_t MOULD_CELL = cell_word(0x02, MOULD);
inline constexpr std::uint16_t BLOCK_CELL = cell_word(0x01, BLOCK);
inline constexpr std::uint16_t SUN_CELL = cell_word(0x03, SUN);
inline constexpr std::uint16_t HEART_CELL = cell_word(0x0C, HEART);
inline constexpr std::uint16_t CLUB_CELL = cell_word(0x0F, CLUB);
inline constexpr std::uint16_t SMILEY_CELL = cell_word(0x0D, SMILEY);
inline constexpr std::uint16_t SHOT_CELL = cell_word(0x03, SHOT);
inline constexpr std::uint16_t SPARK_CELL = cell_word(0x04, SPARK);
inline constexpr std::uint8_t PLAYER_ATTR = 0x06;
inline constexpr std::uint8_t FRAME_ATTR = 0x02;

// The frame glyphs all lie in 0xBA..0xCD: the smiley and the sparks stop at any code there.
inline constexpr bool in_wall_range(std::uint8_t c) { return c >= 0xBA && c <= 0xCD; }
// The four arrows: a creature entering one of these has reached the player.
inline constexpr bool in_player_range(std::uint8_t c) { return c >= 0x18 && c <= 0x1B; }
// A heart or club is placed only on codes up to 0xB3, a smiley on codes up to 0xB9.
inline constexpr std::uint8_t heart_club_spawn_limit = 0xB3;
inline constexpr std::uint8_t smiley_spawn_limit = 0xB9;

// The title logo: codes above BLOCK take part in the colour cycle.
inline constexpr std::uint8_t LOWER_HALF = 0xDC;
inline constexpr std::uint8_t LEFT_HALF = 0xDD;
inline constexpr std::uint8_t RIGHT_HALF = 0xDE;
inline constexpr std::uint8_t UPPER_HALF = 0xDF;

// Places on the page.
inline constexpr CellOffset player_start = cell_at(12, 20);   // 1000
inline constexpr CellOffset interior_first = cell_at(2, 1);   // 162
inline constexpr CellOffset interior_last = cell_at(23, 38);  // 1916

// Neighbour deltas.
inline constexpr int delta_up = -80;
inline constexpr int delta_down = 80;
inline constexpr int delta_left = -2;
inline constexpr int delta_right = 2;

}  // namespace zemvo
