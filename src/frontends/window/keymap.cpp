// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/window/keymap.hpp"

#include <cstdlib>

#include "machine/pc/scan_codes.hpp"

namespace zemvo {

namespace {

// The keys in their places on a US keyboard, with the PC's make codes.
struct KeyPlace {
    // Each scancode has one row here, while one make code may stand in several rows: keypad 8 and
    // the Up arrow both give scan::up. A second row for a scancode would have no effect, since the
    // search stops at the first match.
    SDL_Scancode scancode;
    // A row's code has to be nonzero, because make_code_of answers 0 for a key that has no row.
    std::uint8_t make;
};
// clang-format off
constexpr KeyPlace key_places[] = {
    {SDL_SCANCODE_ESCAPE, scan::esc},
    {SDL_SCANCODE_1, scan::digit_1},
    {SDL_SCANCODE_2, scan::digit_2},
    {SDL_SCANCODE_3, scan::digit_3},
    {SDL_SCANCODE_4, scan::digit_4},
    {SDL_SCANCODE_5, scan::digit_5},
    {SDL_SCANCODE_6, scan::digit_6},
    {SDL_SCANCODE_7, scan::digit_7},
    {SDL_SCANCODE_8, scan::digit_8},
    {SDL_SCANCODE_9, scan::digit_9},
    {SDL_SCANCODE_0, scan::digit_0},
    {SDL_SCANCODE_MINUS, scan::minus},
    {SDL_SCANCODE_EQUALS, scan::equals},
    {SDL_SCANCODE_BACKSPACE, scan::backspace},
    {SDL_SCANCODE_TAB, scan::tab},
    {SDL_SCANCODE_Q, scan::q},
    {SDL_SCANCODE_W, scan::w},
    {SDL_SCANCODE_E, scan::e},
    {SDL_SCANCODE_R, scan::r},
    {SDL_SCANCODE_T, scan::t},
    {SDL_SCANCODE_Y, scan::y},
    {SDL_SCANCODE_U, scan::u},
    {SDL_SCANCODE_I, scan::i},
    {SDL_SCANCODE_O, scan::o},
    {SDL_SCANCODE_P, scan::p},
    {SDL_SCANCODE_LEFTBRACKET, scan::left_bracket},
    {SDL_SCANCODE_RIGHTBRACKET, scan::right_bracket},
    {SDL_SCANCODE_RETURN, scan::enter},
    {SDL_SCANCODE_KP_ENTER, scan::enter},
    {SDL_SCANCODE_LCTRL, scan::ctrl},
    {SDL_SCANCODE_RCTRL, scan::ctrl},
    {SDL_SCANCODE_A, scan::a},
    {SDL_SCANCODE_S, scan::s},
    {SDL_SCANCODE_D, scan::d},
    {SDL_SCANCODE_F, scan::f},
    {SDL_SCANCODE_G, scan::g},
    {SDL_SCANCODE_H, scan::h},
    {SDL_SCANCODE_J, scan::j},
    {SDL_SCANCODE_K, scan::k},
    {SDL_SCANCODE_L, scan::l},
    {SDL_SCANCODE_SEMICOLON, scan::semicolon},
    {SDL_SCANCODE_APOSTROPHE, scan::apostrophe},
    {SDL_SCANCODE_GRAVE, scan::grave},
    {SDL_SCANCODE_LSHIFT, scan::left_shift},
    {SDL_SCANCODE_BACKSLASH, scan::backslash},
    {SDL_SCANCODE_NONUSHASH, scan::backslash},  // the same place on ISO keyboards
    {SDL_SCANCODE_Z, scan::z},
    {SDL_SCANCODE_X, scan::x},
    {SDL_SCANCODE_C, scan::c},
    {SDL_SCANCODE_V, scan::v},
    {SDL_SCANCODE_B, scan::b},
    {SDL_SCANCODE_N, scan::n},
    {SDL_SCANCODE_M, scan::m},
    {SDL_SCANCODE_COMMA, scan::comma},
    {SDL_SCANCODE_PERIOD, scan::period},
    {SDL_SCANCODE_SLASH, scan::slash},
    {SDL_SCANCODE_KP_DIVIDE, scan::slash},
    {SDL_SCANCODE_RSHIFT, scan::right_shift},
    {SDL_SCANCODE_KP_MULTIPLY, scan::keypad_star},
    {SDL_SCANCODE_PRINTSCREEN, scan::keypad_star},  // shared with the keypad asterisk on the PC
    {SDL_SCANCODE_LALT, scan::alt},
    {SDL_SCANCODE_RALT, scan::alt},
    {SDL_SCANCODE_SPACE, scan::space},
    {SDL_SCANCODE_CAPSLOCK, scan::caps_lock},
    {SDL_SCANCODE_F1, scan::f1},
    {SDL_SCANCODE_F2, scan::f2},
    {SDL_SCANCODE_F3, scan::f3},
    {SDL_SCANCODE_F4, scan::f4},
    {SDL_SCANCODE_F5, scan::f5},
    {SDL_SCANCODE_F6, scan::f6},
    {SDL_SCANCODE_F7, scan::f7},
    {SDL_SCANCODE_F8, scan::f8},
    {SDL_SCANCODE_F9, scan::f9},
    {SDL_SCANCODE_F10, scan::f10},
    {SDL_SCANCODE_NUMLOCKCLEAR, scan::num_lock},
    {SDL_SCANCODE_SCROLLLOCK, scan::scroll_lock},
    {SDL_SCANCODE_KP_7, scan::home},
    {SDL_SCANCODE_HOME, scan::home},
    {SDL_SCANCODE_KP_8, scan::up},
    {SDL_SCANCODE_UP, scan::up},
    {SDL_SCANCODE_KP_9, scan::page_up},
    {SDL_SCANCODE_PAGEUP, scan::page_up},
    {SDL_SCANCODE_KP_MINUS, scan::keypad_minus},
    {SDL_SCANCODE_KP_4, scan::left},
    {SDL_SCANCODE_LEFT, scan::left},
    {SDL_SCANCODE_KP_5, scan::keypad_5},
    {SDL_SCANCODE_KP_6, scan::right},
    {SDL_SCANCODE_RIGHT, scan::right},
    {SDL_SCANCODE_KP_PLUS, scan::keypad_plus},
    {SDL_SCANCODE_KP_1, scan::end},
    {SDL_SCANCODE_END, scan::end},
    {SDL_SCANCODE_KP_2, scan::down},
    {SDL_SCANCODE_DOWN, scan::down},
    {SDL_SCANCODE_KP_3, scan::page_down},
    {SDL_SCANCODE_PAGEDOWN, scan::page_down},
    {SDL_SCANCODE_KP_0, scan::insert},
    {SDL_SCANCODE_INSERT, scan::insert},
    {SDL_SCANCODE_KP_PERIOD, scan::del},
    {SDL_SCANCODE_DELETE, scan::del},
    {SDL_SCANCODE_NONUSBACKSLASH, scan::key_102},  // the 102nd key, beside left Shift
};
// clang-format on

}  // namespace

// Walks the table from the top and gives the make code of the first row with this scancode. The
// answer does not tell which of two keys was pressed: Return and keypad Enter both come back as
// scan::enter. Whoever tracks what is down must therefore go by the scancode and not by the make
// code, or letting go of one key would end the other's hold.
std::uint8_t make_code_of(SDL_Scancode scancode) {
    for (const KeyPlace& place : key_places) {
        if (place.scancode == scancode) {
            return place.make;
        }
    }
    // F11, F12 and other keys without a row end here; 0 is no key, and HeldKeys::press takes only
    // 1 to 7Fh, so callers have to drop it first.
    return 0;
}

// The same search over a controller's buttons. The codes are ones the keyboard table gives too, so
// a button and a key can stand for one PC key: d-pad up and the Up arrow both give scan::up.
std::uint8_t make_code_of(SDL_GameControllerButton button) {
    struct ButtonKey {
        SDL_GameControllerButton button;
        std::uint8_t make;
    };
    // clang-format off
    constexpr ButtonKey button_keys[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, scan::up},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, scan::left},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, scan::right},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, scan::down},
        {SDL_CONTROLLER_BUTTON_A, scan::space},          // fire
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, scan::q},   // turn counter-clockwise
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, scan::w},  // turn clockwise
        {SDL_CONTROLLER_BUTTON_Y, scan::f1},             // auto-fire
        {SDL_CONTROLLER_BUTTON_BACK, scan::f10},         // pause
        {SDL_CONTROLLER_BUTTON_START, scan::digit_1},
        {SDL_CONTROLLER_BUTTON_B, scan::digit_2},
    };
    // clang-format on
    for (const ButtonKey& key : button_keys) {
        // The buttons in the table are all different, so the order of its rows does not change the
        // answer.
        if (key.button == button) {
            return key.make;
        }
    }
    // Buttons without a row, such as X, Guide and the stick clicks, play nothing.
    return 0;
}

// Two thresholds with a band between them, where the earlier answer stands. From rest, 10000 gives
// 0, as it is short of press_at; 17000 then gives +1, a return to 10000 keeps +1, and 8000 gives
// 0. The result so depends on the calls before it, and each axis needs a StickAxis of its own, fed
// with its values in order.
int StickAxis::move(int value) {
    // The axis goes down to -32768, whose magnitude 32768 does not fit 16 bits; it is taken as an
    // int, where it does.
    const int magnitude = std::abs(value);
    // A value of 0 counts as positive here, which does no harm: its magnitude is below
    // release_below, so the direction is let go anyway.
    const int direction = value < 0 ? -1 : 1;
    // A push this far wins whatever was held before, so a quick flick can turn +1 into -1 in one
    // call with no 0 between. The caller must then let the old direction's key go as well as press
    // the new one.
    if (magnitude >= press_at) {
        held_ = direction;
    } else if (magnitude < release_below || direction != held_) {
        // Let go near the centre, or when the stick is in the band on the other side: after +1, a
        // value of -10000 gives 0, neither keeping +1 nor yet reaching -1. With nothing held, the
        // band leaves 0 as it was.
        held_ = 0;
    }
    return held_;
}

}  // namespace zemvo
