// SPDX-License-Identifier: GPL-2.0-or-later
// A world for whole flow steps (a title that waits for a key, a game of several turns): keys
// arrive at set clocks or in answer to what the screen shows, the record is a block in memory
// whose reads and writes the test sees, and a stop clock ends a step that would wait forever.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keyboard/handler.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/scan_codes.hpp"
#include "screen/world.hpp"

namespace zemvo::testing {

// The scan bytes of a key going down and coming up again.
inline std::vector<std::uint8_t> tap(std::uint8_t make) {
    return {make, static_cast<std::uint8_t>(make | scan::break_bit)};
}
inline std::vector<std::uint8_t> taps(std::initializer_list<std::uint8_t> makes) {
    std::vector<std::uint8_t> bytes;
    for (const auto make : makes) {
        bytes.push_back(make);
        bytes.push_back(static_cast<std::uint8_t>(make | scan::break_bit));
    }
    return bytes;
}

// Scan bytes due at set clocks, and a watcher called after every advance of the clock that may
// answer with bytes of its own, as a player looking at the screen would.
class FlowFrontEnd final : public FrontEnd {
public:
    void at(std::uint64_t clock, const std::vector<std::uint8_t>& bytes) {
        for (const auto b : bytes) {
            script_.emplace_back(clock, b);
        }
    }
    void clock_advanced(Machine& machine) override {
        while (next_ < script_.size() && script_[next_].first <= machine.clock()) {
            machine.deliver_scan_byte(script_[next_++].second);
        }
        if (watch) {
            watch(machine);
        }
    }

    std::function<void(Machine&)> watch;

private:
    std::vector<std::pair<std::uint64_t, std::uint8_t>> script_;
    std::size_t next_ = 0;
};

// The record in memory: reads fail `failing_reads` times (scribbling over the buffer, as a
// failed read may), then give `block`, or fail for good when there is none. Every block
// written is kept, whether the write is made to fail or not.
class FlowStore final : public BlockStore {
public:
    bool read_block(Block& block) override {
        ++reads;
        if (reads <= failing_reads || !stored) {
            block.fill(0xA5);
            return false;
        }
        block = *stored;
        return true;
    }
    bool write_block(const Block& block) override {
        writes.push_back(block);
        if (writes_fail) {
            return false;
        }
        stored = block;
        return true;
    }

    std::optional<Block> stored;
    int failing_reads = 0;
    bool writes_fail = false;
    int reads = 0;
    std::vector<Block> writes;
};

struct FlowWorld {
    // Far past anything a test means to run: a step that never returns ends here.
    static constexpr std::uint64_t safety_stop = 400'000'000;

    // Without the handler, for a test that runs the start-up, which installs it.
    explicit FlowWorld(bool with_key_handler = true) {
        if (with_key_handler) {
            install_key_interrupt_handler(world);
        }
        machine.set_stop_clock(safety_stop);
        // As start-up leaves it, the first bonus granted: a frame drawn now places no smiley.
        state.bonus_threshold = 5000;
    }

    // Runs a flow step; false when the machine stopped it before it returned.
    bool finishes(const std::function<void(World&)>& step) {
        try {
            step(world);
        } catch (const RunStopped&) {
            return false;
        }
        return true;
    }
    // Keys due `units` after the present clock.
    void after(std::uint64_t units, const std::vector<std::uint8_t>& bytes) {
        front_end.at(machine.clock() + units, bytes);
    }

    std::uint8_t char_at(int row, int column) const { return page.cell_char(cell_at(row, column)); }
    std::uint8_t attr_at(int row, int column) const { return page.cell_attr(cell_at(row, column)); }
    std::string text(int row, int column, int length) const {
        std::string s;
        for (int i = 0; i < length; ++i) {
            s += static_cast<char>(char_at(row, column + i));
        }
        return s;
    }

    FlowFrontEnd front_end;
    FlowStore store;
    Machine machine{front_end, store};
    World world{machine};
    WorldState& state = world.state;
    Playfield& page = world.page;
};

}  // namespace zemvo::testing
