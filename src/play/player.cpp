// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/player.hpp"

#include "screen/glyphs.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

std::uint16_t player_cell(const WorldState& state) {
    return cell_word(PLAYER_ATTR, WorldState::facing_glyphs[state.facing & 3U]);
}

void redraw_facing(World& world) {
    WorldState& state = world.state;
    if (world.page.cell_char(state.player_pos) != WorldState::facing_glyphs[state.facing & 3U]) {
        world.page.set_cell(state.player_pos, player_cell(state));
    }
}

}  // namespace

void move_player(World& world) {
    WorldState& state = world.state;
    Playfield& page = world.page;
    // Every held arrow counts: two neighbours make a diagonal, opposites cancel.
    CellOffset target = state.player_pos;
    if (state.held_keys[held_up] == 1) {
        target = step(target, delta_up);
    }
    if (state.held_keys[held_left] == 1) {
        target = step(target, delta_left);
    }
    if (state.held_keys[held_right] == 1) {
        target = step(target, delta_right);
    }
    if (state.held_keys[held_down] == 1) {
        target = step(target, delta_down);
    }
    if (target == state.player_pos) {
        redraw_facing(world);
        return;
    }
    const std::uint8_t ahead = page.cell_char(target);
    if (ahead == EMPTY) {
        const CellOffset old = state.player_pos;
        state.player_pos = target;
        page.set_cell(old, EMPTY_CELL);
        page.set_cell(target, player_cell(state));
        return;
    }
    if (ahead == HEART || ahead == CLUB || ahead == SMILEY) {
        state.player_dead = 1;  // walking into a creature is as deadly as being caught
        return;
    }
    redraw_facing(world);
}

void check_trapped(World& world) {
    WorldState& state = world.state;
    // Only the four straight neighbours count, though the player can move diagonally; a
    // shot beside him is a way out, since it will move on.
    for (const int delta : {delta_up, delta_left, delta_right, delta_down}) {
        const std::uint8_t neighbour = world.page.cell_char(step(state.player_pos, delta));
        if (neighbour == EMPTY || neighbour == SHOT) {
            return;
        }
    }
    state.player_dead = 1;
}

}  // namespace zemvo
