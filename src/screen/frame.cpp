// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen/frame.hpp"

#include "play/status.hpp"
#include "screen/glyphs.hpp"
#include "screen/text.hpp"
#include "screen/world.hpp"

namespace zemvo {

// Blanks the page, then builds the frame on it in layers, where later writes replace earlier ones:
// horizontal edges, vertical edges, corners, and last the status line, so the blanking has to come
// first or it would wipe them all.
void clear_screen(World& world) {
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        world.page.set_cell(offset, EMPTY_CELL);
    }
}

void draw_frame(World& world) {
    Playfield& page = world.page;
    clear_screen(world);
    const auto horizontal = cell_word(FRAME_ATTR, FRAME_HORIZONTAL);
    for (int column = 0; column < page_columns; ++column) {
        page.set_cell(cell_at(1, column), horizontal);
    }
    for (int column = 0; column < page_columns; ++column) {
        page.set_cell(cell_at(24, column), horizontal);
    }
    // Column 0 of rows 2 to 24 and, one cell before each, column 39 of rows 1 to 23; the
    // corners are put right afterwards.
    const auto vertical = cell_word(FRAME_ATTR, FRAME_VERTICAL);
    // Offsets run from 160 to 1920; two bytes back from these lie 158 (row 1, column 39) and 1918
    // (row 23, column 39).
    for (CellOffset offset = cell_at(2, 0); offset <= cell_at(24, 0); offset += row_bytes) {
        page.set_cell(offset, vertical);
        page.set_cell(step(offset, -2), vertical);
    }
    // Only characters change here, since the edges have already given these cells FRAME_ATTR.
    page.set_char(cell_at(1, 0), FRAME_TOP_LEFT);
    page.set_char(cell_at(1, 39), FRAME_TOP_RIGHT);
    page.set_char(cell_at(24, 0), FRAME_BOTTOM_LEFT);
    page.set_char(cell_at(24, 39), FRAME_BOTTOM_RIGHT);
    // Row 0 is still blank at this point, as the edges start at row 1.
    set_cursor(world, 0, 1);
    write_text(world, WorldState::status_template.data());
    update_status(world);
}

}  // namespace zemvo
