// SPDX-License-Identifier: GPL-2.0-or-later
// The state of a run as one list of fields in one order: the dump writes each under its name,
// the check hash takes each one's bytes. Both are published (kept dumps, recordings' check
// lines), and both are made from this list alone, so a field cannot be in one and not in the
// other, or in another place. A field added here moves every hash: a new recording format
// (docs/recordings.md).
#pragma once

#include "machine/pc/machine.hpp"
#include "screen/world.hpp"

namespace zemvo {

// `fields` is told, in order:
//   number(name, value)     an integer at its own width
//   array(name, values)     a std::array of integers
//   bytes(name, data, size) bytes the dump writes as hex
//   queue(name, queue)      the key queue's bytes, oldest first
//   open(name) ... close()  a group of fields (the dump's nested object)
//   open_list(name) ... close_list()  a list of arrays, each told with an empty name
template <typename Fields>
void visit_state(const World& world, Fields& fields) {
    const Machine& machine = world.machine;
    const WorldState& s = world.state;
    fields.number("clock", machine.clock());
    fields.bytes("page", world.page.bytes().data(), world.page.bytes().size());
    fields.open("cursor");
    fields.number("row", machine.cursor_position().row);
    fields.number("column", machine.cursor_position().column);
    fields.close();
    fields.number("beeps", machine.beeps_started());
    fields.queue("queue", machine.key_queue());

    fields.open("world");
    fields.array("curtain_depth", s.curtain_depth);
    fields.array("held_keys", s.held_keys);
    fields.number("score", s.score);
    fields.number("high_score", s.high_score);
    fields.number("mould_count", s.mould_count);
    fields.number("auto_fire", s.auto_fire);
    fields.number("rng_state", s.rng_state);
    fields.array("direction_deltas", WorldState::direction_deltas);
    fields.array("facing_glyphs", WorldState::facing_glyphs);
    fields.array("spark_positions", s.spark_positions);
    fields.number("heart_pos", s.heart_pos);
    fields.number("player_pos", s.player_pos);
    fields.number("club_pos", s.club_pos);
    fields.number("shot_pos", s.shot_pos);
    fields.number("smiley_pos", s.smiley_pos);
    fields.number("club_step", s.club_step);
    fields.number("shot_step", s.shot_step);
    fields.number("facing", s.facing);
    fields.array("status_template", WorldState::status_template);
    fields.number("lives", s.lives);
    fields.number("bonus_threshold", s.bonus_threshold);
    fields.number("heart_active", s.heart_active);
    fields.number("smiley_active", s.smiley_active);
    fields.number("player_dead", s.player_dead);
    fields.array("number_text", s.number_text);
    fields.array("powers_of_ten", WorldState::powers_of_ten);
    fields.array("hs_scores", s.hs_scores);
    fields.open_list("hs_names");
    for (const auto& name : s.hs_names) {
        fields.array("", name);
    }
    fields.close_list();
    fields.number("current_player", s.current_player);
    fields.number("last_player", s.last_player);
    fields.array("saved_scores", s.saved_scores);
    fields.array("saved_thresholds", s.saved_thresholds);
    fields.array("saved_lives", s.saved_lives);
    fields.bytes("record_block", s.record_block.data(), s.record_block.size());
    fields.close();
}

}  // namespace zemvo
