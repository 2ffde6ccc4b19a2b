// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard's scan codes for the keys of the desktop's keyboard, by position: the key
// where Q sits on a US keyboard sends Q's code whatever its label, as on the PC, whose
// keyboard sent positions and left the meaning to the program.
#pragma once

#include <SDL_gamecontroller.h>
#include <SDL_scancode.h>

#include <cstdint>

namespace zemvo {

// The set-1 make code of a key, or 0 for a key the PC keyboard lacks. The separate arrow
// and editing keys send the codes of the keypad keys they copy, without the enhanced
// keyboard's E0h prefix, which the game ignores anyway. F11 and F12 give 0: the window
// keeps them (fullscreen, screenshot), and the game gives them no key word.
std::uint8_t make_code_of(SDL_Scancode scancode);

// The make code a game controller's button plays, or 0 for none: the d-pad moves, A fires
// (Space), the shoulders turn (Q and W), Y toggles auto-fire (F1), Back pauses (F10), Start
// answers the prompts with "1" (leave the title, one player, start the life, and any key
// confirms a name) and B with "2" (two players).
std::uint8_t make_code_of(SDL_GameControllerButton button);

// The left stick as four arrow keys. A direction goes down past half the stick's travel and
// up again only below a quarter, so a stick held near the threshold does not chatter.
class StickAxis {
public:
    static constexpr int press_at = 16384;
    static constexpr int release_below = 8192;
    // -1, 0 or +1: the direction held after the axis moved to `value` (-32768 to 32767).
    int move(int value);
    int held() const { return held_; }

private:
    int held_ = 0;
};

}  // namespace zemvo
