// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/window/keymap.hpp"

#include <cstdlib>

namespace zemvo {

// Turns SDL's keys, pad buttons and stick positions into what the emulated keyboard understands.
// Keys and buttons become one-byte make codes of the PC's scan code set 1 through two stateless
// tables, with 0 for anything that has no code. Because both tables draw on the same codes, a
// button acts exactly as the key it stands for. A stick axis is different: it remembers which way
// it is held, so that the caller can compare the state before and after a move and press or
// release a direction only when it changes.
std::uint8_t make_code_of(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_1: return 0x02;
    case SDL_SCANCODE_2: return 0x03;
    case SDL_SCANCODE_3: return 0x04;
    case SDL_SCANCODE_4: return 0x05;
    case SDL_SCANCODE_5: return 0x06;
    case SDL_SCANCODE_6: return 0x07;
    case SDL_SCANCODE_7: return 0x08;
    case SDL_SCANCODE_8: return 0x09;
    case SDL_SCANCODE_9: return 0x0A;
    case SDL_SCANCODE_0: return 0x0B;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_Q: return 0x10;
    case SDL_SCANCODE_W: return 0x11;
    case SDL_SCANCODE_E: return 0x12;
    case SDL_SCANCODE_R: return 0x13;
    case SDL_SCANCODE_T: return 0x14;
    case SDL_SCANCODE_Y: return 0x15;
    case SDL_SCANCODE_U: return 0x16;
    case SDL_SCANCODE_I: return 0x17;
    case SDL_SCANCODE_O: return 0x18;
    case SDL_SCANCODE_P: return 0x19;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    // Two keys may return one code. The PC tells the keypad's Enter, the right Ctrl and the
    // separate arrows from their twins by an E0 prefix byte, which a single returned byte cannot
    // carry.
    case SDL_SCANCODE_KP_ENTER: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_RCTRL: return 0x1D;
    case SDL_SCANCODE_A: return 0x1E;
    case SDL_SCANCODE_S: return 0x1F;
    case SDL_SCANCODE_D: return 0x20;
    case SDL_SCANCODE_F: return 0x21;
    case SDL_SCANCODE_G: return 0x22;
    case SDL_SCANCODE_H: return 0x23;
    case SDL_SCANCODE_J: return 0x24;
    case SDL_SCANCODE_K: return 0x25;
    case SDL_SCANCODE_L: return 0x26;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSHASH: return 0x2B;  // the same place on ISO keyboards
    case SDL_SCANCODE_Z: return 0x2C;
    case SDL_SCANCODE_X: return 0x2D;
    case SDL_SCANCODE_C: return 0x2E;
    case SDL_SCANCODE_V: return 0x2F;
    case SDL_SCANCODE_B: return 0x30;
    case SDL_SCANCODE_N: return 0x31;
    case SDL_SCANCODE_M: return 0x32;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_PRINTSCREEN: return 0x37;  // shared with the keypad asterisk on the PC
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_RALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F1: return 0x3B;
    case SDL_SCANCODE_F2: return 0x3C;
    case SDL_SCANCODE_F3: return 0x3D;
    case SDL_SCANCODE_F4: return 0x3E;
    case SDL_SCANCODE_F5: return 0x3F;
    case SDL_SCANCODE_F6: return 0x40;
    case SDL_SCANCODE_F7: return 0x41;
    case SDL_SCANCODE_F8: return 0x42;
    case SDL_SCANCODE_F9: return 0x43;
    case SDL_SCANCODE_F10: return 0x44;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    // The separate navigation keys take the codes of the keypad keys that bear the same legends,
    // so Home and keypad 7 are one key to the game whatever Num Lock says.
    case SDL_SCANCODE_HOME: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_UP: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_PAGEUP: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_LEFT: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_RIGHT: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_END: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_DOWN: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_PAGEDOWN: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_INSERT: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_DELETE: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;  // the 102nd key, beside left Shift
    // F11 and F12 end up here as well; the window uses them for full screen and screenshots before
    // they could reach the game.
    default: return 0;
    }
}

// The d-pad gives the arrows' codes, so it and the keyboard can hold the same direction together.
// The button is named by SDL's position-based layout, and one without a case here, such as X,
// gives 0.
std::uint8_t make_code_of(SDL_GameControllerButton button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return 0x48;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return 0x4B;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return 0x4D;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return 0x50;
    case SDL_CONTROLLER_BUTTON_A: return 0x39;              // Space: fire
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 0x10;   // Q: turn counter-clockwise
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 0x11;  // W: turn clockwise
    case SDL_CONTROLLER_BUTTON_Y: return 0x3B;              // F1: auto-fire
    case SDL_CONTROLLER_BUTTON_BACK: return 0x44;           // F10: pause
    case SDL_CONTROLLER_BUTTON_START: return 0x02;          // "1"
    case SDL_CONTROLLER_BUTTON_B: return 0x03;              // "2"
    default: return 0;
    }
}

// Two thresholds keep a stick resting near one of them from chattering. If press_at were 16000 and
// release_below 12000, a push to 17000 would return 1, easing to 13000 would keep 1, and 11000
// would return 0; coming back to 13000 would still return 0, since only press_at starts a hold.
int StickAxis::move(int value) {
    const int magnitude = std::abs(value);
    const int direction = value < 0 ? -1 : 1;
    // Tested first, so a stick thrown from one side to the other goes from -1 to 1 in one call,
    // with no 0 between; the caller has to release the old direction itself.
    if (magnitude >= press_at) {
        held_ = direction;
    } else if (magnitude < release_below || direction != held_) {
        // Also reached between the thresholds when the stick has crossed to the other side: the
        // old direction must not stay held while the stick leans the opposite way.
        held_ = 0;
    }
    return held_;
}

}  // namespace zemvo
