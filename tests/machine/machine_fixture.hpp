// SPDX-License-Identifier: GPL-2.0-or-later
// A machine with no game on it, fed by a scripted keyboard: what the tests of the stand-in for
// the PC build on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "machine/pc/machine.hpp"
#include "machine/stores/memory_store.hpp"

namespace zemvo::testing {

// A keyboard that sends scan bytes at set clocks, as an input file does: after every advance
// of the clock each byte due by then reaches the machine, in order. It also notes the clock of
// every advance and of every change of the speaker.
class ScriptedFrontEnd final : public FrontEnd {
public:
    void at(std::uint64_t clock, std::initializer_list<std::uint8_t> bytes) {
        for (const auto b : bytes) {
            script_.emplace_back(clock, b);
        }
    }
    void clock_advanced(Machine& machine) override {
        advances.push_back(machine.clock());
        while (next_ < script_.size() && script_[next_].first <= machine.clock()) {
            machine.deliver_scan_byte(script_[next_++].second);
        }
    }
    void speaker_changed(const Machine& machine, bool sounding) override {
        speaker.emplace_back(machine.clock(), sounding);
    }
    bool finished() const { return next_ == script_.size(); }

    std::vector<std::uint64_t> advances;
    std::vector<std::pair<std::uint64_t, bool>> speaker;

private:
    std::vector<std::pair<std::uint64_t, std::uint8_t>> script_;
    std::size_t next_ = 0;
};

// A machine fed by a ScriptedFrontEnd, with a stand-in for a keyboard handler that notes each
// scan byte it is given, acknowledges it on port 61h as the PC's handler must (bit 7 pulsed,
// the other bits as they were) and ends the interrupt. The run stops at clock 2^24 at the
// latest.
struct ScriptedMachine {
    ScriptedMachine() { machine.set_stop_clock(std::uint64_t{1} << 24); }
    void install_handler() {
        machine.install_key_handler([this] {
            handled.emplace_back(machine.clock(), machine.in(0x60));
            const std::uint8_t control = machine.in(0x61);
            machine.out(0x61, static_cast<std::uint8_t>(control | 0x80U));
            machine.out(0x61, control);
            machine.out(0x20, 0x20);
        });
    }
    ScriptedFrontEnd front_end;
    NoBlockStore store;
    Machine machine{front_end, store};
    std::vector<std::pair<std::uint64_t, std::uint8_t>> handled;  // clock and byte
};

}  // namespace zemvo::testing
