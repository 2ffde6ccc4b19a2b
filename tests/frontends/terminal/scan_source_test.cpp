// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/terminal/scan_source.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fixture.hpp"
#include "keyboard/handler.hpp"
#include "play/life.hpp"
#include "screen/glyphs.hpp"

namespace zemvo::terminal {
namespace {

using Clock = ScanSource::wall_clock;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t right = 0x4D;
constexpr std::uint8_t q = 0x10;

TEST(ScanSource, KittyPressRepeatReleaseGiveMakeTypematicAndBreak) {
    ScanSource keys;
    Bytes out;
    const auto t0 = Clock::now();
    keys.key(up, KeyAction::press, t0, out);
    EXPECT_EQ(out, Bytes{up});
    // The terminal's own repeats change nothing: the PC's pace is kept.
    keys.key(up, KeyAction::repeat, t0 + 30ms, out);
    keys.key(up, KeyAction::repeat, t0 + 60ms, out);
    keys.advance_to(1000000, t0 + 100ms, out);
    keys.poll(t0 + 499ms, out);
    EXPECT_EQ(out, Bytes{up});
    // 500 ms in, the typematic repeat; then every 91.7 ms.
    keys.poll(t0 + 500ms, out);
    EXPECT_EQ(out, (Bytes{up, up}));
    keys.poll(t0 + 592ms, out);
    EXPECT_EQ(out, (Bytes{up, up, up}));
    EXPECT_TRUE(keys.held(up));
    keys.key(up, KeyAction::release, t0 + 600ms, out);
    EXPECT_EQ(out, (Bytes{up, up, up, up | 0x80}));
    EXPECT_FALSE(keys.held(up));
    keys.poll(t0 + 2s, out);
    EXPECT_EQ(out.size(), 4U);
}

TEST(ScanSource, KittyKeysHeldTogetherStayDownAndOnlyTheLastRepeats) {
    ScanSource keys;
    Bytes out;
    const auto t0 = Clock::now();
    keys.key(up, KeyAction::press, t0, out);
    keys.key(right, KeyAction::press, t0 + 100ms, out);
    // Long past any tap's time, both are still down: a diagonal holds.
    for (std::uint64_t clock = 2000; clock <= 40000; clock += 2000) {
        keys.advance_to(clock, t0 + 110ms, out);
    }
    keys.poll(t0 + 550ms, out);
    EXPECT_EQ(out, (Bytes{up, right}));
    keys.poll(t0 + 600ms, out);
    EXPECT_EQ(out, (Bytes{up, right, right}));
    EXPECT_TRUE(keys.held(up));
    keys.key(right, KeyAction::release, t0 + 650ms, out);
    keys.key(up, KeyAction::release, t0 + 660ms, out);
    EXPECT_EQ(out, (Bytes{up, right, right, right | 0x80, up | 0x80}));
}

TEST(ScanSource, AMissedPressIsMadeUpByTheRepeat) {
    ScanSource keys;
    Bytes out;
    const auto t0 = Clock::now();
    keys.key(q, KeyAction::repeat, t0, out);
    keys.key(q, KeyAction::release, t0 + 50ms, out);
    EXPECT_EQ(out, (Bytes{q, q | 0x80}));
}

// Ticks of one shape: the beeps before the tick delay, the delay, the beeps after it; the
// player's move comes at the end. A tap arrives during wait number `tapped_in` of the fourth
// tick; the result is how many move steps saw the key down.
struct TickShape {
    int beeps_before;
    std::uint64_t delay_units;
    int beeps_after;
};

int moves_after_tap(const TickShape& shape, std::size_t tapped_in) {
    ScanSource keys;
    Bytes out;
    std::uint64_t clock = 0;
    const auto t0 = Clock::now();
    auto wall = [&] { return t0 + std::chrono::microseconds(clock * 25); };
    std::vector<std::uint64_t> waits(static_cast<std::size_t>(shape.beeps_before), 250);
    waits.push_back(shape.delay_units);
    waits.insert(waits.end(), static_cast<std::size_t>(shape.beeps_after), 250);
    int moves = 0;
    for (int tick = 0; tick < 10; ++tick) {
        for (std::size_t w = 0; w < waits.size(); ++w) {
            clock += waits[w];
            keys.advance_to(clock, wall(), out);
            if (tick == 3 && w == tapped_in) {
                keys.key(right, KeyAction::tap, wall(), out);
            }
            keys.poll(wall(), out);
        }
        moves += keys.held(right) ? 1 : 0;
    }
    EXPECT_EQ(out, (Bytes{right, right | 0x80}));
    return moves;
}

TEST(ScanSource, ATapIsSeenByOneMoveStepWhereverInTheTickItComes) {
    const TickShape shapes[] = {
        {0, 2000, 0},               // a quiet tick at the pace a game starts at
        {4, 2000, 0},               // a falling heart beeps before the delay
        {0, 2000, 2},               // shots hit after it
        {3, 1900, 3}, {1, 600, 1},  // late in a game
        {0, 400, 2},  // nearly as fast as a game gets (a tick delay of 333 units or less is too
                      // like a beep)
    };
    for (const TickShape& shape : shapes) {
        const std::size_t waits =
            static_cast<std::size_t>(shape.beeps_before + 1 + shape.beeps_after);
        for (std::size_t w = 0; w < waits; ++w) {
            const bool after_delay = w > static_cast<std::size_t>(shape.beeps_before);
            // Among the beeps after the delay, the key may have come before the move step or
            // after it, and is let go late rather than early: two moves, never none.
            EXPECT_EQ(moves_after_tap(shape, w), after_delay ? 2 : 1)
                << shape.beeps_before << " beeps, " << shape.delay_units << " units, "
                << shape.beeps_after << " beeps; tapped in wait " << w;
        }
    }
}

TEST(ScanSource, TheTerminalsAutoRepeatHoldsTheKeyUntilItStops) {
    ScanSource keys;
    Bytes out;
    const auto t0 = Clock::now();
    std::uint64_t clock = 0;
    auto tick = [&](Clock::time_point at) {
        clock += 2000;
        keys.advance_to(clock, at, out);
    };
    keys.key(up, KeyAction::tap, t0, out);
    tick(t0 + 50ms);
    tick(t0 + 100ms);
    EXPECT_EQ(out, (Bytes{up, up | 0x80}));  // the press alone is a tap
    // The terminal's repeats begin after its delay, 30 ms apart.
    out.clear();
    auto t = t0 + 500ms;
    for (int i = 0; i < 10; ++i, t += 30ms) {
        keys.key(up, KeyAction::tap, t, out);
        tick(t + 29ms);
        keys.poll(t + 29ms, out);
    }
    // Each repeat is a make code; the key came up only after the first (before the repeats
    // were known for what they are) and never after.
    Bytes expected{up, up | 0x80};
    for (int i = 1; i < 10; ++i) {
        expected.push_back(up);
    }
    EXPECT_EQ(out, expected);
    ASSERT_TRUE(keys.next_due().has_value());
    const auto last = t - 30ms;
    EXPECT_EQ(*keys.next_due(), last + 60ms);  // twice the interval
    keys.poll(last + 59ms, out);
    EXPECT_EQ(out.back(), up);
    keys.poll(last + 60ms, out);
    EXPECT_EQ(out.back(), up | 0x80);
    EXPECT_FALSE(keys.held(up));
}

TEST(ScanSource, TheRepeatGapStaysWithinItsBounds) {
    struct Case {
        std::chrono::milliseconds interval;
        std::chrono::milliseconds gap;
    };
    const Case cases[] = {
        {5ms, ScanSource::repeat_gap_min}, {33ms, 66ms}, {110ms, ScanSource::repeat_gap_max}};
    for (const Case& c : cases) {
        ScanSource keys;
        Bytes out;
        const auto t0 = Clock::now();
        for (int i = 0; i < 3; ++i) {
            keys.key(right, KeyAction::tap, t0 + i * c.interval, out);
        }
        ASSERT_TRUE(keys.next_due().has_value());
        EXPECT_EQ(*keys.next_due(), t0 + 2 * c.interval + c.gap) << c.interval.count();
    }
}

TEST(ScanSource, ReleaseAllLetsGoOfEveryKindOfHeldKey) {
    ScanSource keys;
    Bytes out;
    const auto t0 = Clock::now();
    keys.key(up, KeyAction::press, t0, out);
    keys.key(q, KeyAction::tap, t0, out);
    keys.release_all(out);
    EXPECT_EQ(out, (Bytes{up, q, up | 0x80, q | 0x80}));
    keys.advance_to(100000, t0 + 1s, out);
    keys.poll(t0 + 1s, out);
    EXPECT_EQ(out.size(), 4U);
    // A kitty release of a key that came as a tap lets it go too.
    keys.key(right, KeyAction::tap, t0, out);
    keys.key(right, KeyAction::release, t0 + 10ms, out);
    EXPECT_EQ(out.back(), right | 0x80);
}

// The game itself, fed by a terminal that tells no releases: the machine's clock runs at
// 25 microseconds a unit, and terminal events arrive at wall times, as they would while the
// front end sleeps through the tick delays.
class PlainTerminal final : public FrontEnd {
public:
    void type_at(std::chrono::milliseconds at, std::uint8_t make) { script_.push_back({at, make}); }
    void clock_advanced(Machine& machine) override {
        const auto now = origin_ + std::chrono::microseconds(machine.clock() * 25);
        Bytes out;
        keys_.advance_to(machine.clock(), now, out);
        while (next_ < script_.size() && origin_ + script_[next_].at <= now) {
            keys_.key(script_[next_].make, KeyAction::tap, origin_ + script_[next_].at, out);
            ++next_;
        }
        keys_.poll(now, out);
        for (const std::uint8_t byte : out) {
            machine.deliver_scan_byte(byte);
        }
    }
    std::chrono::milliseconds elapsed(const Machine& machine) const {
        return std::chrono::milliseconds(machine.clock() * 25 / 1000);
    }

private:
    struct Typed {
        std::chrono::milliseconds at;
        std::uint8_t make;
    };
    Clock::time_point origin_ = Clock::now();
    std::vector<Typed> script_;
    std::size_t next_ = 0;
    ScanSource keys_;
};

struct Game {
    PlainTerminal terminal;
    NoBlockStore store;
    Machine machine{terminal, store};
    World world{machine};

    explicit Game(int column) {
        install_key_interrupt_handler(world);
        draw_frame(world);
        world.state.player_pos = cell_at(12, column);
        world.page.set_cell(world.state.player_pos, cell_word(PLAYER_ATTR, PLAYER_UP));
    }
    int column() const { return column_of(world.state.player_pos); }
    // A tick in which no creature comes and nothing grows, so that the field stays empty.
    void tick() {
        world.state.rng_state = 7;  // its next draws all lie between 750 and 50000
        ASSERT_TRUE(play_tick(world));
    }
};

TEST(ScanSourceInPlay, ATapMovesThePlayerOneCellWhereverInTheTickItComes) {
    for (int phase_ms = 0; phase_ms < 50; phase_ms += 7) {
        Game game(20);
        game.terminal.type_at(std::chrono::milliseconds(200 + phase_ms), right);
        while (game.terminal.elapsed(game.machine) < 1500ms) {
            game.tick();
        }
        EXPECT_EQ(game.column(), 21) << "tapped " << phase_ms << " ms into a tick";
    }
}

TEST(ScanSourceInPlay, HoldingAKeyMovesThePlayerOnEveryTickAndLettingGoStopsHim) {
    Game game(2);
    game.terminal.type_at(100ms, right);
    // The terminal repeats the key from 500 ms after the press, 30 times a second, for a
    // second.
    for (int ms = 600; ms <= 1600; ms += 33) {
        game.terminal.type_at(std::chrono::milliseconds(ms), right);
    }
    std::vector<std::pair<std::chrono::milliseconds, int>> columns;
    while (game.terminal.elapsed(game.machine) < 2500ms) {
        game.tick();
        columns.emplace_back(game.terminal.elapsed(game.machine), game.column());
    }
    for (std::size_t i = 1; i < columns.size(); ++i) {
        const auto [at, column] = columns[i];
        const int moved = column - columns[i - 1].second;
        if (at > 700ms && at <= 1600ms) {
            EXPECT_EQ(moved, 1) << "a tick ending at " << at.count() << " ms";
        }
        if (at > 1800ms) {
            EXPECT_EQ(moved, 0) << "a tick ending at " << at.count() << " ms";
        }
    }
}

}  // namespace
}  // namespace zemvo::terminal
