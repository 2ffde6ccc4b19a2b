// SPDX-License-Identifier: GPL-2.0-or-later
#include "scores/entry.hpp"

#include "flow/turns.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/scan_codes.hpp"
#include "scores/record.hpp"
#include "screen/frame.hpp"
#include "screen/text.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

constexpr std::uint8_t name_prompt[] = "New High: Enter your name - ____";
constexpr std::size_t top_ten = 10;

// Takes the typed character back: the place shows its underscore again, the cursor on it.
void rub_out(Machine& machine) {
    machine.teletype(0x08);
    machine.teletype('_');
    machine.teletype(0x08);
}

}  // namespace

void enter_high_score(World& world) {
    WorldState& state = world.state;
    Machine& machine = world.machine;

    // Walk up from the tenth place, moving beaten entries down a slot. An equal score counts
    // as beaten, so the newest of equal scores stands highest; the entry pushed out of the
    // top ten lands in slot 10.
    const std::uint16_t score = state.score;
    std::size_t place = 0;
    for (std::size_t i = top_ten; i-- > 0;) {
        if (score < state.hs_scores[i]) {
            place = i + 1;
            break;
        }
        state.hs_scores[i + 1] = state.hs_scores[i];
        state.hs_names[i + 1] = state.hs_names[i];
    }
    if (place == top_ten) {
        return;
    }
    state.hs_scores[place] = score;

    draw_frame(world);
    show_player_label(world);
    set_cursor(world, 12, 2);
    write_text(world, name_prompt);
    set_cursor(world, 12, 30);
    world.wait_began(KeyWait::name, 12, 30, static_cast<int>(hs_name_length));

    // The keys come straight from the key service: typing a name does not stir the random
    // source.
    std::size_t typed = 0;
    for (;;) {
        const std::uint16_t word = machine.read_key();
        const auto make = static_cast<std::uint8_t>(word >> 8);
        const auto character = static_cast<std::uint8_t>(word & 0xFFU);
        if (make == scan::backspace) {
            if (typed > 0) {
                --typed;
                rub_out(machine);
            }
            continue;
        }
        if (typed == hs_name_length) {
            break;  // any other key confirms the four characters
        }
        if (character < 0x20) {
            continue;
        }
        state.hs_names[place][typed] = character;
        ++typed;
        machine.teletype(character);
    }
    world.wait_ended(KeyWait::name);
    save_high_scores(world);
}

}  // namespace zemvo
