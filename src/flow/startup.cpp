// SPDX-License-Identifier: GPL-2.0-or-later
#include "flow/startup.hpp"

#include "flow/title.hpp"
#include "flow/turns.hpp"
#include "keyboard/handler.hpp"
#include "machine/pc/beep.hpp"
#include "machine/pc/machine.hpp"
#include "scores/record.hpp"
#include "screen/frame.hpp"
#include "screen/text.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {
constexpr std::uint8_t banner[] = "Wenlo Presents  Z E M V O               ";
constexpr std::uint32_t banner_units = 65536;
static_assert(sizeof(banner) == 41, "the banner fills row 0 exactly");
}  // namespace

void start_up(World& world) {
    Machine& machine = world.machine;
    set_beep_tone(world.machine);
    world.state = WorldState{};
    clear_screen(world);
    write_text(world, banner);  // at row 0, column 0, where the mode set left the cursor
    machine.delay(banner_units);
    install_key_interrupt_handler(world);
    machine.set_cursor_shape(0x20, 0x00);  // hidden for good
    load_high_scores(world);
    draw_frame(world);
}

void main_cycle(World& world) {
    WorldState& state = world.state;
    for (;;) {
        show_title(world);
        new_game(world);
        play_game(world);
        // score now holds the second player's final score (0 after a one-player game).
        if (state.score > state.high_score) {
            state.high_score = state.score;
        }
    }
}

void run_game(World& world) {
    world.machine.set_video_mode(0);
    start_up(world);
    main_cycle(world);
}

}  // namespace zemvo
