// SPDX-License-Identifier: GPL-2.0-or-later
#include "flow/turns.hpp"

#include "keyboard/command_keys.hpp"
#include "machine/pc/machine.hpp"
#include "play/life.hpp"
#include "play/status.hpp"
#include "scores/entry.hpp"
#include "screen/frame.hpp"
#include "screen/glyphs.hpp"
#include "screen/text.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

// Sets up a game for one or two players and alternates their lives until both have run out. A
// player's score, bonus threshold and lives rest in saved slots; a turn copies them to the working
// fields, plays one life and copies them back. new_game must run before play_game, since it fills
// the slots and sets current_player to last_player, from where the first step wraps to player 0.
constexpr std::uint8_t players_prompt[] = "Number of Players - <1> or <2>";
constexpr std::uint8_t player_label[] = "Player";
constexpr std::uint8_t ready_prompt[] = "Ready";
constexpr std::uint16_t first_bonus = 5000;
constexpr std::uint8_t lives_per_game = 3;

void play_turn(World& world) {
    WorldState& state = world.state;
    const std::uint8_t player = state.current_player;
    state.score = state.saved_scores[player];
    state.bonus_threshold = state.saved_thresholds[player];
    // The life about to be played comes off first: 3 saved lives leave 2 in state.lives. The slot
    // must hold at least 1, as 0 would wrap to 255; play_game checks that before the call.
    state.lives = static_cast<std::uint8_t>(state.saved_lives[player] - 1);
    update_status(world);
    show_player_label(world);
    set_cursor(world, 12, 17);
    write_text(world, ready_prompt);
    world.wait_began(KeyWait::ready, 12, 17, sizeof ready_prompt - 1);
    wait_key(world);  // any key starts the life, a command key included
    world.wait_ended(KeyWait::ready);
    draw_frame(world);
    play_life(world);
    state.saved_scores[player] = state.score;
    state.saved_thresholds[player] = state.bonus_threshold;
    state.saved_lives[player] = state.lives;
}

}  // namespace

void show_player_label(World& world) {
    set_cursor(world, 10, 16);
    write_text(world, player_label);
    set_cursor(world, 10, 23);
    world.machine.teletype(static_cast<std::uint8_t>('1' + world.state.current_player));
}

void new_game(World& world) {
    WorldState& state = world.state;
    state.saved_scores = {0, 0};
    state.saved_lives = {lives_per_game, lives_per_game};
    state.saved_thresholds = {first_bonus, first_bonus};
    state.mould_count = 0;
    state.shot_step = 0;
    state.club_step = 0;
    state.heart_active = 0;
    state.smiley_active = 0;
    state.facing = 0;
    state.auto_fire = 0;
    draw_frame(world);
    set_cursor(world, 12, 5);
    write_text(world, players_prompt);
    // The length leaves out the closing 0 byte, which gives the 30 characters on screen.
    world.wait_began(KeyWait::players, 12, 5, sizeof players_prompt - 1);
    std::uint8_t answer = 0;
    do {
        // Only the character in the low byte counts, so F1 and End answer 1 just as the digit key
        // does.
        answer = static_cast<std::uint8_t>(wait_key(world) & 0xFFU);
    } while (answer != '1' && answer != '2');
    world.wait_ended(KeyWait::players);
    if (answer == '1') {
        state.saved_lives[1] = 0;  // the second player takes no turns
        state.last_player = 0;
        state.current_player = 0;
    } else {
        state.last_player = 1;
        state.current_player = 1;
    }
    state.player_pos = player_start;
    draw_frame(world);
}

void play_game(World& world) {
    WorldState& state = world.state;
    for (;;) {
        // current_player starts at last_player, so the first turn is always the first
        // player's; a player without lives is passed over.
        state.current_player = static_cast<std::uint8_t>(state.current_player + 1);
        if (state.current_player > state.last_player) {
            state.current_player = 0;
        }
        if (state.saved_lives[state.current_player] > 0) {
            play_turn(world);
            continue;
        }
        if (state.current_player == 1) {
            continue;
        }
        // Player 0 has no lives here, so the game ends only if player 1 has none either. A
        // one-player game relies on the 0 that new_game put in that slot.
        if (state.saved_lives[1] > 0) {
            continue;
        }
        break;
    }
    // Both slots are entered even after a one-player game, where the second score is still the 0
    // from new_game.
    for (std::uint8_t player = 0; player < 2; ++player) {
        state.current_player = player;
        state.score = state.saved_scores[player];
        enter_high_score(world);
    }
}

}  // namespace zemvo
