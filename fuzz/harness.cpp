// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.hpp"

#include <cstdio>
#include <cstdlib>

#include "flow/startup.hpp"
#include "keyboard/key_queue.hpp"
#include "screen/glyphs.hpp"
#include "screen/world.hpp"

namespace zemvo::fuzz {

namespace {

// Fuzz input bytes become scan bytes at clock times, and a game is run on them with its state
// checked as it goes. decode_schedule turns waits into running clock times, which clock_advanced
// works through in order as the machine's clock passes them. The world has to be attached to the
// front end before run_until, or the checks on each advance are skipped. A broken rule ends in
// fault, which aborts the process.
constexpr unsigned short_wait_codes = 128;
constexpr std::uint64_t short_wait_units = 16;
constexpr std::uint64_t long_wait_units = 64;

// Code 127 gives 127 * 16 = 2032, code 128 drops back to 1 * 64 = 64, and code 255 gives 128 * 128
// * 64 = 1048576. Waits therefore do not rise steadily with the code, and wait_code has to try all
// 256.
std::uint64_t wait_units(std::uint8_t code) {
    if (code < short_wait_codes) {
        return code * short_wait_units;
    }
    const std::uint64_t step = code - (short_wait_codes - 1);  // 1 to 128
    return step * step * long_wait_units;
}

std::uint8_t wait_code(std::uint64_t units) {
    std::uint8_t best = 0;
    std::uint64_t best_error = UINT64_MAX;
    for (unsigned code = 0; code < 256; ++code) {
        const std::uint64_t w = wait_units(static_cast<std::uint8_t>(code));
        const std::uint64_t error = w > units ? w - units : units - w;
        // The strict test keeps the lowest code on a tie: 64 units match codes 4 and 128 exactly,
        // and 4 wins.
        if (error < best_error) {
            best = static_cast<std::uint8_t>(code);
            best_error = error;
        }
    }
    return best;
}

bool valid_queue_slot(std::uint16_t slot) {
    return slot >= first_queue_slot && slot < queue_end && (slot - first_queue_slot) % 2 == 0;
}

bool in_interior(CellOffset offset) {
    const int row = row_of(offset);
    const int column = column_of(offset);
    return offset % 2 == 0 && row >= 2 && row <= 23 && column >= 1 && column <= 38;
}

}  // namespace

std::vector<TimedByte> decode_schedule(const std::uint8_t* data, std::size_t size) {
    std::vector<TimedByte> out;
    out.reserve(size / 2);
    std::uint64_t clock = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        clock += wait_units(data[i]);
        out.push_back({clock, data[i + 1]});
    }
    return out;
}

std::vector<std::uint8_t> encode_schedule(const std::vector<TimedByte>& bytes) {
    std::vector<std::uint8_t> out;
    std::uint64_t clock = 0;
    for (const TimedByte& b : bytes) {
        // Measured from the rounded clock the decoder will have reached, so errors do not pile up:
        // bytes at 24 and 48 get codes 1 and 2, landing at 16 and 48. A byte that rounding has
        // already passed waits 0, where the unsigned difference would wrap.
        const std::uint8_t code = wait_code(b.clock > clock ? b.clock - clock : 0);
        clock += wait_units(code);
        out.push_back(code);
        out.push_back(b.byte);
    }
    return out;
}

void fault(const char* what) {
    std::fprintf(stderr, "zemvo fuzz: %s\n", what);
    std::abort();
}

void check_world(const World& world) {
    const WorldState& state = world.state;
    if (world.page.stray_accesses() != 0) {
        fault("a rule reached outside the page");
    }
    const KeyQueue& queue = world.machine.key_queue();
    if (!valid_queue_slot(queue.head) || !valid_queue_slot(queue.tail)) {
        fault("an end of the key queue is off its slots");
    }
    for (const std::uint8_t flag : state.held_keys) {
        if (flag > 1) {
            fault("a held-key flag is neither 0 nor 1");
        }
    }
    if (state.facing > 3) {
        fault("the facing is not one of the four directions");
    }
    // player_pos is 0 from start-up until the first game places the player, and from then
    // on the player only ever steps into empty interior cells.
    if (state.player_pos != 0 && !in_interior(state.player_pos)) {
        fault("the player is outside the interior");
    }
}

void ScheduleFrontEnd::clock_advanced(Machine& machine) {
    // One advance can pass several bytes, so all that are due go in before the check.
    while (next_ < schedule_.size() && schedule_[next_].clock <= machine.clock()) {
        machine.deliver_scan_byte(schedule_[next_].byte);
        ++next_;
    }
    if (world_ != nullptr) {
        check_world(*world_);
    }
}

void run_until(World& world, std::uint64_t stop_clock) {
    world.machine.set_stop_clock(stop_clock);
    try {
        run_game(world);
    } catch (const RunStopped&) {
    }
    // The catch swallows RunStopped whenever it comes, and run_game may also return, so the clock
    // tells whether the full run took place.
    if (world.machine.clock() < stop_clock) {
        fault("the run stopped before its stop clock");
    }
    check_world(world);
}

}  // namespace zemvo::fuzz
