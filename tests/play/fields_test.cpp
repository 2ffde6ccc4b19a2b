// SPDX-License-Identifier: GPL-2.0-or-later
// Each step changes the fields that its rule names and no others: a step that also cleared,
// say, shot_pos would change what a later step of another actor sees.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include "play/club.hpp"
#include "play/death.hpp"
#include "play/heart.hpp"
#include "play/mould.hpp"
#include "play/player.hpp"
#include "play/shot.hpp"
#include "play/smiley.hpp"
#include "play/status.hpp"
#include "play/suns.hpp"
#include "play_helpers.hpp"

namespace zemvo {
namespace {

using testing::place_player;
using testing::TestWorld;

// Takes a textual snapshot of the world state before and after one step and compares the two, so
// that a step is judged by the exact set of field names whose values differ. Each row of the case
// table starts from the same busy field, adjusts it, and names the step to run and the changes
// expected. Changes to page cells do not show here; only the listed state fields are compared.
template <typename T>
void print(std::ostream& out, const T& value) {
    if constexpr (std::is_integral_v<T>) {
        // The unary plus promotes byte-sized values to int, so they print as numbers and not as
        // characters. The trailing space keeps elements apart: {1, 23} gives "1 23 " while {12, 3}
        // gives "12 3 ".
        out << +value << ' ';
    } else {
        for (const auto& element : value) {
            print(out, element);
        }
    }
}

using Fields = std::map<std::string, std::string>;

// A state field without a line here is not watched: a step could change it and no case would fail.
Fields fields(const WorldState& s) {
    Fields f;
    const auto put = [&](const char* name, const auto& value) {
        std::ostringstream out;
        print(out, value);
        f[name] = out.str();
    };
    put("curtain_depth", s.curtain_depth);
    put("held_keys", s.held_keys);
    put("score", s.score);
    put("high_score", s.high_score);
    put("mould_count", s.mould_count);
    put("auto_fire", s.auto_fire);
    put("rng_state", s.rng_state);
    put("spark_positions", s.spark_positions);
    put("heart_pos", s.heart_pos);
    put("player_pos", s.player_pos);
    put("club_pos", s.club_pos);
    put("shot_pos", s.shot_pos);
    put("smiley_pos", s.smiley_pos);
    put("club_step", s.club_step);
    put("shot_step", s.shot_step);
    put("facing", s.facing);
    put("lives", s.lives);
    put("bonus_threshold", s.bonus_threshold);
    put("heart_active", s.heart_active);
    put("smiley_active", s.smiley_active);
    put("player_dead", s.player_dead);
    put("number_text", s.number_text);
    put("hs_scores", s.hs_scores);
    put("hs_names", s.hs_names);
    put("current_player", s.current_player);
    put("last_player", s.last_player);
    put("saved_scores", s.saved_scores);
    put("saved_thresholds", s.saved_thresholds);
    put("saved_lives", s.saved_lives);
    put("record_block", s.record_block);
    return f;
}

// Both maps must come from fields(), because at() throws on a missing name. A field rewritten with
// its old value does not count as changed, so the starting values must differ from the expected
// results.
std::set<std::string> changed(const Fields& before, const Fields& after) {
    std::set<std::string> names;
    for (const auto& [name, value] : before) {
        if (after.at(name) != value) {
            names.insert(name);
        }
    }
    return names;
}

// A busy field: every actor present, away from one another, and a little mould.
void busy_field(TestWorld& t) {
    testing::quiet_frame(t);
    // Well above the score of 321, so no bonus falls due unless a case raises the score.
    t.state.bonus_threshold = 5000;
    t.state.score = 321;
    t.state.lives = 2;
    place_player(t, 12, 20);
    t.put(4, 30, HEART_CELL);
    t.state.heart_pos = cell_at(4, 30);
    t.state.heart_active = 1;
    t.put(18, 5, CLUB_CELL);
    t.state.club_pos = cell_at(18, 5);
    // Steps are byte offsets, two to a cell and 80 to a row: 2 takes the club from (18, 5) to (18,
    // 6), and the shot's -2 takes it from (15, 33) to (15, 32).
    t.state.club_step = 2;
    t.put(7, 7, SMILEY_CELL);
    t.state.smiley_pos = cell_at(7, 7);
    t.state.smiley_active = 1;
    t.put(15, 33, SHOT_CELL);
    t.state.shot_pos = cell_at(15, 33);
    t.state.shot_step = -2;
    t.put(20, 30, MOULD_CELL);
    t.put(21, 12, SUN_CELL);
}

struct Case {
    const char* name;
    std::function<void(TestWorld&)> set_up;  // after busy_field
    std::function<void(World&)> step;
    // The names must match the strings given to put() exactly.
    std::set<std::string> changes;
};

const Case cases[] = {
    {"a heart falls into the shot: shot_pos stays",
     [](TestWorld& t) {
         t.put(5, 30, SHOT_CELL);
         // The shot has moved to (5, 30), so its glyph from busy_field is blanked to leave just
         // one on the page.
         t.put(15, 33, EMPTY_CELL);
         t.state.shot_pos = cell_at(5, 30);
         // A stale count that the growth at the heart's end replaces, which makes the recount
         // visible as a change.
         t.state.mould_count = 77;
         t.put(20, 10, MOULD_CELL);  // enough new mould that no spawn test draws
     },
     step_heart,
     {"score", "heart_active", "shot_step", "mould_count", "rng_state"}},
    {"a heart falls", [](TestWorld&) {}, step_heart, {"heart_pos", "rng_state"}},
    {"a club runs into the shot",
     [](TestWorld& t) {
         t.put(18, 6, SHOT_CELL);
         t.put(15, 33, EMPTY_CELL);
         t.state.shot_pos = cell_at(18, 6);
     },
     step_club,
     {"club_step", "score", "shot_pos", "shot_step"}},
    {"a club runs", [](TestWorld&) {}, step_club, {"club_pos"}},
    {"a club into the player",
     [](TestWorld& t) {
         t.put(12, 19, CLUB_CELL);
         t.put(18, 5, EMPTY_CELL);
         t.state.club_pos = cell_at(12, 19);
     },
     step_club,
     {"club_pos", "player_dead"}},
    {"a shot flies", [](TestWorld&) {}, move_shot, {"shot_pos"}},
    {"a shot hits a heart",
     [](TestWorld& t) { t.put(15, 32, HEART_CELL); },
     move_shot,
     {"shot_pos", "shot_step", "score", "heart_active"}},
    {"a point-blank shot at a club",
     [](TestWorld& t) {
         t.put(15, 33, EMPTY_CELL);
         // A zero step means no shot is in flight, which the firing cases need.
         t.state.shot_step = 0;
         t.state.shot_pos = 0;
         // Directly above the player at (12, 20). The hit is settled on the spot, so neither shot
         // field changes.
         t.put(11, 20, CLUB_CELL);
     },
     fire_shot,
     {"score", "club_step"}},
    {"a shot fired",
     [](TestWorld& t) {
         t.put(15, 33, EMPTY_CELL);
         t.state.shot_step = 0;
         t.state.shot_pos = 0;
     },
     fire_shot,
     {"shot_step", "shot_pos"}},
    {"the smiley steps", [](TestWorld&) {}, step_smiley, {"smiley_pos", "rng_state"}},
    {"a bonus",
     [](TestWorld& t) { t.state.score = 5000; },
     update_status,
     {"bonus_threshold", "smiley_pos", "rng_state", "high_score", "number_text"}},
    {"a life bonus",
     [](TestWorld& t) {
         // At a threshold of 10000 the bonus also adds a life, while the one at 5000 above leaves
         // lives alone.
         t.state.score = 10000;
         t.state.bonus_threshold = 10000;
     },
     update_status,
     {"bonus_threshold", "smiley_pos", "rng_state", "high_score", "number_text", "lives"}},
    {"growth", [](TestWorld&) {}, grow_mould, {"mould_count"}},
    {"the suns drift", [](TestWorld&) {}, drift_suns, {"mould_count"}},
    {"the player moves",
     [](TestWorld& t) { t.state.held_keys[held_up] = 1; },
     move_player,
     {"player_pos"}},
    {"the player walks into the heart",
     [](TestWorld& t) {
         // This glyph alone kills: heart_pos still says (4, 30), and player_pos stays as it was.
         t.put(11, 20, HEART_CELL);
         t.state.held_keys[held_up] = 1;
     },
     move_player,
     {"player_dead"}},
    {"the player is boxed in",
     [](TestWorld& t) {
         for (const int d : {delta_up, delta_left, delta_right, delta_down}) {
             t.page.set_cell(step(t.state.player_pos, d), MOULD_CELL);
         }
     },
     check_trapped,
     {"player_dead"}},
    {"the death sequence",
     [](TestWorld&) {},
     death_sequence,
     {"spark_positions", "curtain_depth", "rng_state"}},
};

TEST(StepFields, EachStepChangesOnlyTheFieldsItsRuleNames) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld t;
        busy_field(t);
        c.set_up(t);
        // Set after set_up and before the snapshot, so every case draws from the same seed and the
        // seeding itself is not seen as a change.
        t.state.rng_state = 0x1234;
        const Fields before = fields(t.state);
        c.step(t.world);
        // Set equality fails both on an unexpected change and on an expected one that did not
        // happen.
        EXPECT_EQ(changed(before, fields(t.state)), c.changes);
    }
}

}  // namespace
}  // namespace zemvo
