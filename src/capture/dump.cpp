// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/dump.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "machine/pc/machine.hpp"
#include "machine/stores/hex.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

// A block of bytes as the dump writes it: hex digits, two a byte.
std::string hex_text(std::span<const std::uint8_t> bytes) {
    std::string text;
    append_hex(text, bytes);
    return text;
}

}  // namespace

// The fields in the order they are written, which is the order kept dumps are compared in:
// ordered_json keeps it. Every value is a fixed-width integer (never a bool), so each is
// written as a number.
std::string dump_json(const World& world) {
    using Json = nlohmann::ordered_json;
    const Machine& machine = world.machine;
    const WorldState& s = world.state;
    Json queue = Json::array();
    const KeyQueue& keys = machine.key_queue();
    for (auto slot = keys.head; slot != keys.tail; slot = next_queue_slot(slot)) {
        queue.push_back(keys.at(slot));
    }
    Json names = Json::array();
    for (const auto& name : s.hs_names) {
        names.push_back(name);
    }
    const Json state = {
        {"curtain_depth", s.curtain_depth},
        {"held_keys", s.held_keys},
        {"score", s.score},
        {"high_score", s.high_score},
        {"mould_count", s.mould_count},
        {"auto_fire", s.auto_fire},
        {"rng_state", s.rng_state},
        {"direction_deltas", WorldState::direction_deltas},
        {"facing_glyphs", WorldState::facing_glyphs},
        {"spark_positions", s.spark_positions},
        {"heart_pos", s.heart_pos},
        {"player_pos", s.player_pos},
        {"club_pos", s.club_pos},
        {"shot_pos", s.shot_pos},
        {"smiley_pos", s.smiley_pos},
        {"club_step", s.club_step},
        {"shot_step", s.shot_step},
        {"facing", s.facing},
        {"status_template", WorldState::status_template},
        {"lives", s.lives},
        {"bonus_threshold", s.bonus_threshold},
        {"heart_active", s.heart_active},
        {"smiley_active", s.smiley_active},
        {"player_dead", s.player_dead},
        {"number_text", s.number_text},
        {"powers_of_ten", WorldState::powers_of_ten},
        {"hs_scores", s.hs_scores},
        {"hs_names", names},
        {"current_player", s.current_player},
        {"last_player", s.last_player},
        {"saved_scores", s.saved_scores},
        {"saved_thresholds", s.saved_thresholds},
        {"saved_lives", s.saved_lives},
        {"record_block", hex_text(s.record_block)},
    };
    const Json dump = {
        {"clock", machine.clock()},
        {"page", hex_text(world.page.bytes())},
        {"cursor",
         {{"row", machine.cursor_position().row}, {"column", machine.cursor_position().column}}},
        {"beeps", machine.beeps_started()},
        {"queue", queue},
        {"world", state},
    };
    return dump.dump() + "\n";
}

}  // namespace zemvo
