// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo --scores-list: the top ten of the record as a plain table, for a look at the scores
// without starting the game.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "machine/pc/machine.hpp"
#include "screen/world_state.hpp"

namespace zemvo {

// A name as the title screen shows it, as UTF-8 text of exactly four columns: the first
// character always, then the others up to the first 0 byte, blanks after. Each code becomes
// the glyph the PC draws for it (0x00 a blank), so no byte of a name reaches the terminal as
// a control character.
std::string name_as_shown(const std::array<std::uint8_t, hs_name_length>& name);

// Slots 0 to 9 of a record block as a table: a heading, then one line a slot with its place,
// score and name.
std::string scores_table(const Block& block);

// Prints the table of the record at `path` (--scores FILE, or the usual place; empty when
// there is none). A record that cannot be read gives the built-in table, as the game would,
// and one line on `err` saying so. Returns the exit status: 0, or 1 when the table cannot
// be written.
int print_scores_list(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace zemvo
