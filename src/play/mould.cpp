// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/mould.hpp"

#include <array>

#include "screen/glyphs.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {
constexpr std::array<int, 4> growth_directions{delta_up, delta_left, delta_right, delta_down};
}  // namespace

void grow_mould(World& world) {
    Playfield& page = world.page;
    WorldState& state = world.state;
    state.mould_count = 0;

    // First tag the cells the mould is about to fill. Mould created by this call is tagged,
    // not mould yet, so it cannot spread again before the call is over: each generation
    // grows exactly one ring.
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        if (page.cell_char(offset) != MOULD) {
            continue;
        }
        for (const int delta : growth_directions) {
            const CellOffset neighbour = step(offset, delta);
            // Off the page counts as occupied: mould never grows out of the world.
            if (Playfield::in_page(neighbour) && page.cell_char(neighbour) == EMPTY) {
                page.set_char(neighbour, GROWTH_TAG);
            }
        }
    }

    // Then age every cell by one stage: tag to mould, mould to block, block to sun.
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        switch (page.cell_char(offset)) {
        case GROWTH_TAG:
            page.set_cell(offset, MOULD_CELL);
            ++state.mould_count;
            break;
        case MOULD:
            page.set_cell(offset, BLOCK_CELL);
            break;
        case BLOCK:
            page.set_cell(offset, SUN_CELL);
            break;
        default:
            break;
        }
    }
}

}  // namespace zemvo
