// SPDX-License-Identifier: GPL-2.0-or-later
// Replays with controls: a seek lands exactly on the state a headless run has at that clock,
// forward and back, from the engine's snapshots; the viewer's pause, step and speeds move the
// game's clock as they say against the viewer's own time, which a scripted front end stands
// in for here as the wall clock; and the control keys never reach the game.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/replay_theatre.hpp"
#include "app/session.hpp"
#include "replay/replay_engine.hpp"
#include "replay/replay_viewer.hpp"
#include "scratch_folder.hpp"

namespace zemvo {
namespace {

std::string game_file(const std::string& name) {
    return std::string(ZEMVO_TEST_DATA) + "/games/" + name + ".txt";
}

std::string headless_dump(const std::string& game, std::uint64_t clock) {
    std::ostringstream out;
    std::ostringstream err;
    const Options options = parse_options(
        {"--headless", "--until", std::to_string(clock), "--input", game, "--dump", "-"});
    EXPECT_EQ(run_headless(options, out, err), 0) << err.str();
    return out.str();
}

std::uint64_t dump_clock(const std::string& dump) {
    const auto at = dump.find("\"clock\":");
    return at == std::string::npos ? 0 : std::stoull(dump.substr(at + 8));
}

// A replay's session and its engine, as --replay builds them.
struct Theatre {
    explicit Theatre(const std::string& game, ReplayEngine::Limits limits = {})
        : options(parse_options({"--replay", game, "--mute"})),
          session(options, SessionKind::interactive),
          engine(replay_keys(session),
                 replay_game(session,
                             [this](FrontEnd& front_end, std::ostream& messages) {
                                 return session.run(front_end, messages);
                             }),
                 limits) {}
    Options options;
    Session session;
    ReplayEngine engine;
};

TEST(ReplaySeek, LandsOnTheHeadlessStateAtRandomClocksForwardAndBack) {
    // Small intervals and few snapshots, so that the seeks go through snapshots and the
    // interval doubles as they are thinned out.
    const std::string game = game_file("two_games");
    Theatre theatre(game, {.interval_units = 1U << 18U, .max_snapshots = 12});
    // Through the whole game once, as watching it does.
    (void)theatre.engine.seek(22000000);
    EXPECT_LE(theatre.engine.snapshots().size(), 12U);
    EXPECT_GT(theatre.engine.interval_units(), 1U << 18U);
    std::mt19937_64 random(16);
    std::uniform_int_distribution<std::uint64_t> clocks(0, 22000000);
    std::vector<std::uint64_t> targets{0, 1, 65536, 22000000, 21999999, 4000000, 4000000};
    for (int i = 0; i < 14; ++i) {
        targets.push_back(clocks(random));
    }
    for (const std::uint64_t target : targets) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        const ReplayStop& stop = theatre.engine.seek(target);
        const std::string want = headless_dump(game, target);
        EXPECT_EQ(stop.clock, dump_clock(want));
        EXPECT_EQ(theatre.engine.dump(), want);
    }
    std::ostringstream messages;
    EXPECT_EQ(theatre.engine.finish(messages), 0) << messages.str();
}

TEST(ReplaySeek, NextDeathAndNextNameEntryStopWhereTheyBegin) {
    const std::string game = game_file("two_games");
    Theatre theatre(game);
    std::vector<std::uint64_t> deaths;
    for (;;) {
        ReplayRun run;
        run.target = theatre.engine.end_clock();
        run.until = ReplayRun::death;
        const ReplayStop& stop = theatre.engine.run(run);
        if (stop.why != ReplayStop::Why::death) {
            break;
        }
        EXPECT_TRUE(stop.game.player_dead);
        EXPECT_EQ(theatre.engine.dump(), headless_dump(game, stop.clock));
        deaths.push_back(stop.clock);
    }
    // Two games of three lives each.
    EXPECT_EQ(deaths.size(), 6U);
    (void)theatre.engine.seek(0);
    ReplayRun run;
    run.target = theatre.engine.end_clock();
    run.until = ReplayRun::name_entry;
    const ReplayStop& stop = theatre.engine.run(run);
    ASSERT_EQ(stop.why, ReplayStop::Why::name_entry);
    EXPECT_EQ(stop.game.status.prompt, LiveStatus::Prompt::name);
    EXPECT_GT(stop.clock, deaths[2]);  // after the first game's last life
    EXPECT_LT(stop.clock, deaths[3]);
}

// Stands in for the wall clock and the player: at each advance of the viewer's own clock it
// notes where the game is and does what the script says at that moment.
class ScriptedFrontEnd final : public FrontEnd {
public:
    using Step = std::function<void(Machine& mirror)>;
    ScriptedFrontEnd(ReplayViewer& viewer) : viewer_(viewer) {}
    void at(std::uint64_t viewer_clock, Step step) { script_.push_back({viewer_clock, step}); }
    void clock_advanced(Machine& mirror) override {
        while (next_ < script_.size() && script_[next_].clock <= mirror.clock()) {
            script_[next_++].step(mirror);
        }
        if (next_ == script_.size()) {
            mirror.request_stop();
        }
    }
    // The game's clock now.
    std::uint64_t game() const { return viewer_.view().clock; }
    void key(std::uint8_t make) {
        EXPECT_TRUE(viewer_.control_key(make, true));
        EXPECT_TRUE(viewer_.control_key(make, false));
    }

private:
    struct Entry {
        std::uint64_t clock;
        Step step;
    };
    ReplayViewer& viewer_;
    std::vector<Entry> script_;
    std::size_t next_ = 0;
};

constexpr std::uint8_t key_space = 0x39;
constexpr std::uint8_t key_period = 0x34;
constexpr std::uint8_t key_up = 0x48;
constexpr std::uint8_t key_down = 0x50;
constexpr std::uint8_t key_left = 0x4B;
constexpr std::uint8_t key_right = 0x4D;
constexpr std::uint8_t key_d = 0x20;
constexpr std::uint8_t key_home = 0x47;
constexpr std::uint8_t key_end = 0x4F;

TEST(ReplayViewer, PauseStepAndSpeedsMoveTheGameAsTheySay) {
    Theatre theatre(game_file("two_games"));
    ReplayViewer::Setup setup;
    setup.unit_ns = 25000;
    ReplayViewer viewer(theatre.engine, setup);
    ScriptedFrontEnd front(viewer);
    const std::uint64_t second = 40000;  // units of 25 us
    struct Span {
        std::uint64_t from;
        std::uint64_t game_from;
    } span{};
    const auto mark = [&](Machine& mirror) { span = {mirror.clock(), front.game()}; };
    // Game units per viewer unit over the last span, against the speed it should be.
    const auto expect_rate = [&](double rate, const char* what) {
        return [&, rate, what](Machine& mirror) {
            const double viewer = static_cast<double>(mirror.clock() - span.from);
            const double game = static_cast<double>(front.game() - span.game_from);
            // Within two ticks of the game's own waits of what the speed gives.
            EXPECT_NEAR(game, viewer * rate, 4000 + viewer * rate * 0.02) << what;
            mark(mirror);
        };
    };
    front.at(0, mark);
    front.at(2 * second, expect_rate(1.0, "1x"));
    front.at(2 * second + 1, [&](Machine&) {
        front.key(key_up);
        front.key(key_up);
    });
    front.at(3 * second, mark);
    front.at(5 * second, expect_rate(4.0, "4x"));
    front.at(5 * second + 1, [&](Machine&) {
        for (int i = 0; i < 4; ++i) {
            front.key(key_down);
        }
    });
    front.at(6 * second, mark);
    front.at(10 * second, expect_rate(0.25, "1/4x"));
    front.at(10 * second + 1, [&](Machine& mirror) {
        front.key(key_space);
        (void)mirror;
    });
    front.at(11 * second, mark);
    front.at(13 * second, expect_rate(0.0, "paused"));
    // Steps while paused: each moves the game to its next tick's end and no further.
    std::vector<std::uint64_t> stepped;
    for (int i = 0; i < 5; ++i) {
        front.at(13 * second + 10 + 1000 * i, [&](Machine&) { front.key(key_period); });
        front.at(13 * second + 500 + 1000 * i, [&](Machine&) { stepped.push_back(front.game()); });
    }
    front.at(19 * second, [&](Machine& mirror) {
        EXPECT_TRUE(viewer.view().paused);
        front.key(key_space);
        for (int i = 0; i < 9; ++i) {
            front.key(key_up);  // from 1/4x to as fast as possible
        }
        mark(mirror);
    });
    front.at(19 * second + 2000, [&](Machine& mirror) {
        // A few frames of the viewer's time at the fastest speed go far past 64x.
        EXPECT_GT(front.game() - span.game_from, (mirror.clock() - span.from) * 64);
    });
    front.at(19 * second + 2001, [&](Machine&) {});
    std::ostringstream messages;
    EXPECT_EQ(viewer.run(front, messages), 0) << messages.str();
    ASSERT_EQ(stepped.size(), 5U);
    for (std::size_t i = 1; i < stepped.size(); ++i) {
        EXPECT_GT(stepped[i], stepped[i - 1]);
        EXPECT_LE(stepped[i] - stepped[i - 1], 2000U + 2 * 250U) << "step " << i;
    }
}

TEST(ReplayViewer, TheControlKeysNeverReachTheGame) {
    const std::string game = game_file("two_games");
    Theatre theatre(game);
    ReplayViewer::Setup setup;
    ReplayViewer viewer(theatre.engine, setup);
    ScriptedFrontEnd front(viewer);
    std::string dump;
    const std::uint64_t second = 40000;
    // Every control, through the game's prompts and its play; and keys that are not
    // controls, which a replay keeps from the game too.
    const std::uint8_t all[] = {key_space, key_space, key_up, key_down,  key_period, key_space,
                                key_right, key_left,  key_d,  key_right, key_up,     key_down};
    for (std::size_t i = 0; i < std::size(all); ++i) {
        front.at(second / 2 * (i + 1), [&, i](Machine& mirror) {
            front.key(all[i]);
            mirror.deliver_scan_byte(0x1E);  // A, as the keyboard would give it
            mirror.deliver_scan_byte(0x9E);
        });
    }
    front.at(8 * second, [&](Machine&) { dump = theatre.engine.dump(); });
    std::ostringstream messages;
    EXPECT_EQ(viewer.run(front, messages), 0);
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump, headless_dump(game, dump_clock(dump)));
}

// The end of the recording is a pause at its last clock, where the game stands as a headless
// run to that clock leaves it; from there every control still works, backward too.
TEST(ReplayViewer, TheEndIsAPauseFromWhichEveryControlStillWorks) {
    testing::ScratchFolder folder;
    // The title, one player, and a Shift at "Ready" (which takes no Shift) to end on.
    const std::string game = folder.file(
        "game.txt", "block none\n400000 tap Space\n700000 tap 1\n900000 tap LeftShift\n");
    Theatre theatre(game);
    ReplayViewer::Setup setup;
    ReplayViewer viewer(theatre.engine, setup);
    ScriptedFrontEnd front(viewer);
    const std::uint64_t end = theatre.engine.end_clock();
    ASSERT_EQ(end, 900000U);
    const std::uint64_t second = 40000;
    std::string at_end;
    std::vector<std::uint64_t> seen;
    const auto note = [&](Machine&) { seen.push_back(front.game()); };
    // Played on at the fastest speed, the replay comes to rest at its end.
    front.at(1, [&](Machine&) {
        for (int i = 0; i < replay_speed_count; ++i) {
            front.key(key_up);
        }
    });
    front.at(2 * second, [&](Machine&) {
        EXPECT_TRUE(viewer.view().paused);
        EXPECT_FALSE(viewer.view().seeking);
        at_end = theatre.engine.dump();
        front.key(key_space);  // nothing lies ahead: the pause stays
        front.key(key_d);
        front.key(key_right);
    });
    front.at(3 * second, note);  // [0] still at the end, paused
    front.at(3 * second + 1, [&](Machine&) { front.key(key_left); });
    front.at(5 * second, note);  // [1] 10 s back
    front.at(5 * second + 1, [&](Machine&) { front.key(key_home); });
    front.at(7 * second, note);  // [2] the start
    front.at(7 * second + 1, [&](Machine&) {
        EXPECT_TRUE(viewer.view().paused) << "the pause holds on the way back";
        front.key(key_end);
    });
    front.at(9 * second, note);  // [3] the end again
    std::ostringstream messages;
    EXPECT_EQ(viewer.run(front, messages), 0) << messages.str();
    ASSERT_FALSE(at_end.empty());
    EXPECT_EQ(at_end, headless_dump(game, end)) << "at rest where a headless run to the end stops";
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(seen[0], dump_clock(at_end));
    EXPECT_GE(seen[1], end - 10 * second);
    EXPECT_LT(seen[1], end - 10 * second + 45000);
    EXPECT_EQ(seen[2], dump_clock(headless_dump(game, 0)));
    EXPECT_EQ(seen[3], dump_clock(at_end));
}

}  // namespace
}  // namespace zemvo
