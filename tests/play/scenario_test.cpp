// SPDX-License-Identifier: GPL-2.0-or-later
// Whole lives played headless from the input files in tests/data/play, looked at through the
// dump of the run. A run stopped at clock T shows the state at the first advance of the clock
// that reaches T, so the moment something first happens is found by halving the range of
// stop clocks, and the dumps on either side of it show what happened.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"
#include "machine/pc/beep.hpp"
#include "screen/glyphs.hpp"
#include "screen/playfield.hpp"

namespace zemvo {
namespace {

const std::string data_folder = std::string(ZEMVO_TEST_DATA) + "/play/";

// The fields of a dump these tests read. Every key of the dump is unique, so a key is found
// by its quoted name.
struct Dump {
    explicit Dump(std::string text) : json(std::move(text)) {
        const std::string hex = raw("page");
        for (std::size_t i = 1; i + 2 < hex.size() && hex[i] != '"'; i += 2) {
            page.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
    }
    std::string raw(const std::string& name) const {
        const std::string key = "\"" + name + "\":";
        const std::size_t at = json.find(key);
        return at == std::string::npos ? std::string{} : json.substr(at + key.size());
    }
    long long number(const std::string& name) const {
        const std::string text = raw(name);
        return text.empty() ? -1 : std::stoll(text);
    }
    std::vector<long long> numbers(const std::string& name) const {
        std::vector<long long> values;
        std::istringstream in(raw(name));
        char c = 0;
        in >> c;  // '['
        long long v = 0;
        while (in >> v) {
            values.push_back(v);
            in >> c;
            if (c == ']') {
                break;
            }
        }
        return values;
    }
    std::uint8_t char_at(CellOffset cell) const { return page.at(cell); }
    std::uint16_t cell(CellOffset cell) const {
        return cell_word(page.at(cell + 1U), page.at(cell));
    }
    long long world(const std::string& name) const { return number(name); }

    std::string json;
    std::vector<std::uint8_t> page;
};

Dump run_to(const std::string& input, std::uint64_t until) {
    Options options;
    options.front_end = FrontEndChoice::headless;
    options.until = until;
    options.input = data_folder + input;
    options.dump = "-";
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_headless(options, out, err), exit_done) << err.str();
    return Dump(out.str());
}

// The smallest stop clock in (low, high] whose dump passes the test, to within `precision`
// units; the test must fail at low and pass at high, and stay passed from its first pass on.
std::uint64_t first_clock(const std::string& input, std::uint64_t low, std::uint64_t high,
                          const std::function<bool(const Dump&)>& test,
                          std::uint64_t precision = 1) {
    EXPECT_FALSE(test(run_to(input, low)));
    EXPECT_TRUE(test(run_to(input, high)));
    while (high - low > precision) {
        const std::uint64_t middle = low + (high - low) / 2;
        (test(run_to(input, middle)) ? high : low) = middle;
    }
    return high;
}

bool interior(CellOffset cell) {
    const int row = row_of(cell);
    const int column = column_of(cell);
    return row >= 2 && row <= 23 && column >= 1 && column <= 38;
}

bool creature(std::uint8_t c) { return c == HEART || c == CLUB || c == SMILEY; }

// The game starts at about 300000; every death here comes well before 4 million.
constexpr std::uint64_t life_start = 300000;
constexpr std::uint64_t far_on = 4000000;

TEST(PlayScenario, BoxedIn) {
    const std::string input = "boxed_in.txt";
    const std::uint64_t dead = first_clock(
        input, life_start, far_on, [](const Dump& d) { return d.world("player_dead") == 1; });
    const Dump d = run_to(input, dead);
    const auto player = static_cast<CellOffset>(d.world("player_pos"));
    // The first thing after the trap test is the explosion's first beep.
    EXPECT_EQ(d.numbers("spark_positions"), std::vector<long long>(8, player));
    EXPECT_TRUE(in_player_range(d.char_at(player)));
    for (const int delta : {delta_up, delta_left, delta_right, delta_down}) {
        const std::uint8_t c = d.char_at(step(player, delta));
        SCOPED_TRACE(delta);
        EXPECT_NE(c, EMPTY);
        EXPECT_NE(c, SHOT);
        EXPECT_FALSE(creature(c)) << "nothing touched him: he was boxed in";
    }
}

TEST(PlayScenario, HeartLandsOnThePlayer) {
    const std::string input = "heart_on_player.txt";
    const std::uint64_t dead = first_clock(
        input, life_start, far_on, [](const Dump& d) { return d.world("player_dead") == 1; });
    // Stopped in the beep of the heart's fall step: the heart is above him, his arrow still
    // stands.
    const Dump during = run_to(input, dead);
    const auto player = static_cast<CellOffset>(during.world("player_pos"));
    EXPECT_EQ(during.world("heart_active"), 1);
    EXPECT_EQ(during.world("heart_pos") + delta_down, player);
    EXPECT_TRUE(in_player_range(during.char_at(player)));
    // After the beep the heart has taken his cell.
    const Dump after = run_to(input, static_cast<std::uint64_t>(during.number("clock")) + 1);
    EXPECT_EQ(after.world("heart_pos"), player);
    EXPECT_EQ(after.cell(player), HEART_CELL);
    EXPECT_EQ(after.world("player_pos"), player);
}

// The player dies at the start cell: 20 waves of 8 beeps, then a beep for each of the 836
// cells of the curtain, which fills the whole interior and nothing else.
TEST(PlayScenario, ExplosionAndCurtainFromTheStartCell) {
    const std::string input = "still_at_start.txt";
    const std::uint64_t first_beep = first_clock(input, life_start, far_on, [](const Dump& d) {
        return d.numbers("spark_positions").at(0) != 0;
    });
    const std::uint64_t start = first_beep - 1;  // the clock when the death sequence begins

    const Dump before = run_to(input, start);
    EXPECT_EQ(before.world("player_dead"), 1);
    EXPECT_EQ(before.world("player_pos"), player_start);
    const long long beeps = before.number("beeps");

    const Dump in_first = run_to(input, start + 1);
    EXPECT_EQ(in_first.number("beeps"), beeps + 1);
    EXPECT_EQ(in_first.numbers("spark_positions"), std::vector<long long>(8, player_start));

    const Dump in_last_wave = run_to(input, start + 160 * beep_units);
    EXPECT_EQ(in_last_wave.number("beeps"), beeps + 160);
    EXPECT_EQ(in_last_wave.numbers("curtain_depth"), std::vector<long long>(38, 0));

    const Dump in_curtain = run_to(input, start + 160 * beep_units + 1);
    EXPECT_EQ(in_curtain.number("beeps"), beeps + 161);
    const std::vector<long long> depths = in_curtain.numbers("curtain_depth");
    EXPECT_EQ(std::accumulate(depths.begin(), depths.end(), 0LL), 80);
    const std::vector<long long> sparks_end = {cell_at(2, 20), cell_at(12, 38), cell_at(23, 20),
                                               cell_at(12, 1), cell_at(2, 10),  cell_at(2, 30),
                                               cell_at(23, 9), cell_at(23, 31)};
    EXPECT_EQ(in_curtain.numbers("spark_positions"), sparks_end);
    for (CellOffset cell = 0; cell < page_bytes; cell += 2) {
        ASSERT_NE(in_curtain.char_at(cell), SPARK) << cell;
    }

    const Dump done = run_to(input, start + (160 + 836) * beep_units);
    EXPECT_EQ(done.number("beeps"), beeps + 160 + 836);
    EXPECT_EQ(done.numbers("curtain_depth"), std::vector<long long>(38, 1760));
    int filled = 0;
    for (CellOffset cell = 0; cell < page_bytes; cell += 2) {
        if (interior(cell)) {
            filled += done.cell(cell) == MOULD_CELL ? 1 : 0;
        } else {
            ASSERT_EQ(done.cell(cell), before.cell(cell)) << "outside the interior: " << cell;
        }
    }
    EXPECT_EQ(filled, 836);
}

// The recorded game passes 5000 in its second life and 10000 in its third. Each bonus places
// a smiley; the one at 10000 (a threshold of 15000 with bit 3 set) also gives a spare life.
// The runs are long, so the bonus is found to within a tick: the dump before it and the one
// after are less than a tick apart.
TEST(PlayScenario, ScoringPast5000And10000) {
    const std::string input = "bonus_5000_10000.txt";
    constexpr std::uint64_t end_of_file = 20700000;
    constexpr std::uint64_t tick_units = 2000;
    struct Step {
        long long threshold;
        long long score;
        long long lives_gained;
    };
    std::uint64_t low = life_start;
    for (const Step& s : {Step{10000, 5000, 0}, Step{15000, 10000, 1}}) {
        SCOPED_TRACE(s.threshold);
        const auto granted = [&](const Dump& d) {
            return d.world("bonus_threshold") >= s.threshold;
        };
        const std::uint64_t after_clock = first_clock(input, low, end_of_file, granted, tick_units);
        const Dump before = run_to(input, after_clock - tick_units);
        const Dump after = run_to(input, after_clock);
        ASSERT_FALSE(granted(before));
        EXPECT_EQ(before.world("bonus_threshold"), s.threshold - 5000);
        EXPECT_LT(before.world("score"), s.score);
        EXPECT_EQ(after.world("bonus_threshold"), s.threshold);
        EXPECT_GE(after.world("score"), s.score);
        EXPECT_EQ(after.world("lives"), before.world("lives") + s.lives_gained);
        EXPECT_EQ(after.world("smiley_active"), 1);
        const auto smiley = static_cast<CellOffset>(after.world("smiley_pos"));
        EXPECT_TRUE(interior(smiley));
        EXPECT_EQ(after.char_at(smiley), SMILEY);
        // The status line shows the score that earned the bonus and the new lives digit.
        EXPECT_EQ(after.char_at(cell_at(0, 8)), '0' + after.world("lives"));
        std::string score_text;
        for (int column = 1; column <= 5; ++column) {
            score_text += static_cast<char>(after.char_at(cell_at(0, column)));
        }
        EXPECT_GE(std::stoll(score_text), s.score);
        EXPECT_LE(std::stoll(score_text), after.world("score"));
        low = after_clock;
    }
}

}  // namespace
}  // namespace zemvo
