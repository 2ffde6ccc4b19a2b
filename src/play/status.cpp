// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/status.hpp"

#include "play/smiley.hpp"
#include "screen/text.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {
constexpr std::uint16_t bonus_step = 5000;
constexpr CellOffset lives_digit_cell = cell_at(0, 8);
}  // namespace

void update_status(World& world) {
    WorldState& state = world.state;
    // Column 1 always belongs to the first player, column 33 to the second; the player at
    // the controls shows his live score, the other his score as it stood after his turn.
    if (state.current_player == 0) {
        set_cursor(world, 0, 1);
        write_number(world, state.score);
        set_cursor(world, 0, 33);
        write_number(world, state.saved_scores[1]);
    } else {
        set_cursor(world, 0, 1);
        write_number(world, state.saved_scores[0]);
        set_cursor(world, 0, 33);
        write_number(world, state.score);
    }

    if (state.score > state.high_score) {
        state.high_score = state.score;
    }
    set_cursor(world, 0, 23);
    write_number(world, state.high_score);

    // One bonus per call: a score past several thresholds collects the rest in the calls
    // that follow. The threshold wraps at 65536, so a score near the top keeps earning
    // bonuses until it is below the wrapped threshold.
    if (state.score >= state.bonus_threshold) {
        state.bonus_threshold = static_cast<std::uint16_t>(state.bonus_threshold + bonus_step);
        spawn_smiley(world);
        if ((state.bonus_threshold & 0x08U) != 0) {
            state.lives = static_cast<std::uint8_t>(state.lives + 1);
        }
    }

    // Past nine lives the digit runs on through the character set: 10 shows as ':'.
    world.page.set_char(lives_digit_cell, static_cast<std::uint8_t>('0' + state.lives));
}

}  // namespace zemvo
