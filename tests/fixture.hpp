// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh world on a headless machine for each test, with helpers to set up small fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "machine/headless/headless.hpp"
#include "machine/machine.hpp"
#include "screen/frame.hpp"
#include "screen/glyphs.hpp"
#include "screen/world.hpp"

namespace zemvo::testing {

struct TestWorld {
    HeadlessFrontEnd front_end{nullptr, nullptr};
    NoBlockStore store;
    Machine machine{front_end, store};
    World world{machine};
    WorldState& state = world.state;
    Playfield& page = world.page;

    // An empty framed field, as at the start of a life (the status line left blank).
    void frame() {
        draw_frame(world);
    }
    void put(int row, int column, std::uint16_t word) { page.set_cell(cell_at(row, column), word); }
    std::uint16_t at(int row, int column) const { return page.cell(cell_at(row, column)); }
    std::uint8_t char_at(int row, int column) const { return page.cell_char(cell_at(row, column)); }
    // Feeds scan bytes to the installed handler as the keyboard would.
    void keys(std::initializer_list<std::uint8_t> bytes) {
        for (const auto b : bytes) {
            machine.deliver_scan_byte(b);
        }
    }
};

}  // namespace zemvo::testing
