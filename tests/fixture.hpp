// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh world on a headless machine for each test, with helpers to set up small fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frontends/headless/headless_front_end.hpp"
#include "machine/machine_fixture.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/memory_store.hpp"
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

    // An empty framed field, as at the start of a life. The frame's status update grants a
    // bonus when the score has reached the threshold, so the threshold is first put where a
    // turn leaves it (5000) unless a test has set one: no smiley lands on the fixture field.
    void frame() {
        if (state.bonus_threshold == 0) {
            state.bonus_threshold = 5000;
        }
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

// A world on a machine fed by a ScriptedFrontEnd. The keyboard handler is not installed:
// call install_key_interrupt_handler(world) where the test wants it. The run stops
// (RunStopped) at clock 2^24 at the latest, so a wait for a key that never comes fails the
// test instead of hanging it.
struct ScriptedWorld {
    ScriptedWorld() { machine.set_stop_clock(std::uint64_t{1} << 24); }
    ScriptedFrontEnd front_end;
    NoBlockStore store;
    Machine machine{front_end, store};
    World world{machine};
    WorldState& state = world.state;
    Playfield& page = world.page;
};

}  // namespace zemvo::testing
