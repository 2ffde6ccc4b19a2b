// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/life.hpp"

#include "keyboard/command_keys.hpp"
#include "machine/pc/machine.hpp"
#include "play/club.hpp"
#include "play/death.hpp"
#include "play/heart.hpp"
#include "play/mould.hpp"
#include "play/player.hpp"
#include "play/shot.hpp"
#include "play/smiley.hpp"
#include "play/status.hpp"
#include "play/suns.hpp"
#include "screen/glyphs.hpp"
#include "screen/random.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {
constexpr std::uint16_t growth_draw_maximum = 384;  // 385 chances in 65536 a tick
}  // namespace

void tick_delay(World& world) {
    const unsigned count = 2000U - world.state.score / 33U;
    world.machine.delay(count);
}

bool play_tick(World& world) {
    WorldState& state = world.state;
    // The order of the steps decides who acts first when actors meet.
    poll_keys(world);
    if (state.player_dead == 1) {
        death_sequence(world);
        return false;
    }
    move_shot(world);
    step_heart(world);
    step_club(world);
    step_smiley(world);
    step_heart(world);  // so a heart falls two rows a tick
    update_status(world);
    tick_delay(world);
    move_shot(world);
    drift_suns(world);
    check_trapped(world);
    if (state.auto_fire == 1) {
        fire_shot(world);
    }
    if (random_next(world) <= growth_draw_maximum) {
        grow_mould(world);
    }
    if (state.held_keys[held_space] == 1) {
        fire_shot(world);
    }
    move_shot(world);
    move_player(world);
    return true;
}

void play_life(World& world) {
    WorldState& state = world.state;
    state.player_pos = player_start;
    world.page.set_cell(player_start, cell_word(PLAYER_ATTR, PLAYER_UP));
    state.smiley_active = 0;
    state.facing = 0;
    state.player_dead = 0;
    // The heart, the club and the shot are left as they were: each finds its glyph gone
    // from the fresh field at its next step and ends itself.
    while (play_tick(world)) {
    }
}

}  // namespace zemvo
