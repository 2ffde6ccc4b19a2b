// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/shot.hpp"

#include <array>

#include "machine/pc/beep.hpp"
#include "screen/glyphs.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

enum class EndsActor { none, heart, club, smiley };

struct Hit {
    std::uint8_t character;
    std::uint16_t becomes;
    std::uint16_t points;
    EndsActor ends;
};

// What a shot does to each thing it can hit. Mould hardens rather than vanishing, so it
// takes two shots to clear; creatures are worth the most.
constexpr std::array<Hit, 6> hit_table{{
    {MOULD, BLOCK_CELL, 15, EndsActor::none},
    {BLOCK, EMPTY_CELL, 7, EndsActor::none},
    {SUN, EMPTY_CELL, 1, EndsActor::none},
    {HEART, EMPTY_CELL, 100, EndsActor::heart},
    {CLUB, EMPTY_CELL, 50, EndsActor::club},
    {SMILEY, EMPTY_CELL, 200, EndsActor::smiley},
}};

void end_shot(WorldState& state) {
    state.shot_step = 0;
    state.shot_pos = 0;
}

}  // namespace

bool hit_cell(World& world, CellOffset cell) {
    WorldState& state = world.state;
    const std::uint8_t character = world.page.cell_char(cell);
    for (const Hit& hit : hit_table) {
        if (hit.character != character) {
            continue;
        }
        switch (hit.ends) {
        case EndsActor::heart:
            state.heart_active = 0;
            break;
        case EndsActor::club:
            state.club_step = 0;
            break;
        case EndsActor::smiley:
            state.smiley_active = 0;
            break;
        case EndsActor::none:
            break;
        }
        beep(world.machine);
        end_shot(state);
        world.page.set_cell(cell, hit.becomes);
        state.score = static_cast<std::uint16_t>(state.score + hit.points);
        return true;
    }
    return false;
}

void move_shot(World& world) {
    WorldState& state = world.state;
    Playfield& page = world.page;
    if (state.shot_step == 0) {
        return;
    }
    const CellOffset here = state.shot_pos;
    if (page.cell_char(here) != SHOT) {
        // Something has written over the shot since its last step: whatever stands there
        // now takes the hit.
        if (!hit_cell(world, here)) {
            end_shot(state);
        }
        return;
    }
    page.set_cell(here, EMPTY_CELL);
    const CellOffset next = step(here, state.shot_step);
    if (hit_cell(world, next)) {
        return;
    }
    if (page.cell_char(next) == EMPTY) {
        page.set_cell(next, SHOT_CELL);
        state.shot_pos = next;
        return;
    }
    end_shot(state);  // the frame or the player: the shot is simply gone
}

void fire_shot(World& world) {
    WorldState& state = world.state;
    if (state.shot_step != 0) {
        return;
    }
    state.shot_step = WorldState::direction_deltas[state.facing & 3U];
    const CellOffset next = step(state.player_pos, state.shot_step);
    if (world.page.cell_char(next) == EMPTY) {
        state.shot_pos = next;
        world.page.set_cell(next, SHOT_CELL);
        return;
    }
    // Fired point-blank into a neighbour: it takes the hit at once, at a cost of two points,
    // though never dropping the score below 0 on the second point.
    if (hit_cell(world, next)) {
        state.score = static_cast<std::uint16_t>(state.score - 1);
        if (state.score != 0) {
            state.score = static_cast<std::uint16_t>(state.score - 1);
        }
    }
    end_shot(state);
}

}  // namespace zemvo
