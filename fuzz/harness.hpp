// SPDX-License-Identifier: GPL-2.0-or-later
// What the fuzz targets share: the fuzzer's bytes decoded into scan bytes at clock times, a
// headless front end that delivers them, and the checks a game must pass at every advance of
// its clock whatever keys it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/pc/machine.hpp"

namespace zemvo {
struct World;
}  // namespace zemvo

namespace zemvo::fuzz {

struct TimedByte {
    std::uint64_t clock = 0;
    std::uint8_t byte = 0;
};

// Each pair of input bytes is one scan byte and the wait before it: first the wait, then
// the byte. A wait code below 128 is that many times 16 units, a burst of keys within one
// tick; from 128 up the waits grow as a square, to about a million units (26 seconds of
// play), so a short input can still reach far into a game. An odd last byte is ignored.
std::vector<TimedByte> decode_schedule(const std::uint8_t* data, std::size_t size);
// The other way, for turning recorded input files into seeds: each wait rounded to the
// nearest that decode_schedule can give, waits past the longest cut to it.
std::vector<std::uint8_t> encode_schedule(const std::vector<TimedByte>& bytes);

// Stops the program with a message, for the fuzzer to keep the input that did it.
[[noreturn]] void fault(const char* what);

// The rules a game keeps at every moment, checked by the fuzz targets at every clock
// advance: every page access inside the page, the key queue's ends on its slots, the held
// keys flags of 0 or 1, a facing of 0 to 3, and the player in the interior once a game has
// placed him.
void check_world(const World& world);

// Delivers a schedule as the machine's clock reaches each byte, checking the world after
// every advance.
class ScheduleFrontEnd final : public FrontEnd {
public:
    explicit ScheduleFrontEnd(const std::vector<TimedByte>& schedule) : schedule_(schedule) {}
    void attach(const World* world) { world_ = world; }
    void clock_advanced(Machine& machine) override;

private:
    const std::vector<TimedByte>& schedule_;
    std::size_t next_ = 0;
    const World* world_ = nullptr;
};

// Runs the program on `world` until the clock reaches `stop_clock`, then checks the world
// once more.
void run_until(World& world, std::uint64_t stop_clock);

}  // namespace zemvo::fuzz
