// SPDX-License-Identifier: GPL-2.0-or-later
// Desktop keys and game controller buttons to the PC keyboard's scan codes.
#include "frontends/window/keymap.hpp"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <set>

#include "keyboard/handler.hpp"
#include "machine/pc/scan_codes.hpp"

namespace zemvo {
namespace {

// Checks how desktop keys, controller buttons and stick positions turn into the PC's make codes. A
// sweep over SDL's scancodes shows that the whole PC keyboard can be reached, and scan_to_char,
// indexed by make code minus one, shows that keys give the right characters. Fixed tables then pin
// down single keys and buttons, where a make code of 0 means that nothing is sent. The stick test
// feeds one axis a sequence in which each answer can depend on the one before.
TEST(Keymap, EveryKeyOfThePcKeyboardHasADesktopKey) {
    // A set, since several desktop keys may share a make code, as Up and keypad 8 do.
    std::set<int> reached;
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        const std::uint8_t make = make_code_of(static_cast<SDL_Scancode>(code));
        // Bit 7 marks a release: 0x48 is a press and 0xC8 its break code, so a make code must stay
        // below 0x80.
        EXPECT_LT(make, 0x80) << "scancode " << code << " sends a break code";
        if (make != 0) {
            reached.insert(make);
        }
    }
    // The codes run without a gap from 0x01 to 0x53, the 83 keys of the original PC keyboard.
    for (int make = 0x01; make <= 0x53; ++make) {
        EXPECT_TRUE(reached.contains(make)) << "no key sends " << std::hex << make;
    }
}

TEST(Keymap, KeysGiveTheCharactersOnTheirCaps) {
    // Through the handler's own table: the key in each place gives the game the character
    // that a US keyboard prints on it.
    auto character = [](SDL_Scancode scancode) {
        const std::uint8_t make = make_code_of(scancode);
        // A key without a make code gives 0, which would index before the table; 0xFF stands for
        // no character and equals none of those expected.
        return make >= 1 && make <= 0x53 ? scan_to_char[make - 1] : 0xFF;
    };
    // SDL numbers the letters in alphabetical order, but PC scan codes follow the rows of the
    // keyboard, so only the table can bring the two together.
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(character(static_cast<SDL_Scancode>(SDL_SCANCODE_A + i)), 'A' + i);
    }
    // SDL puts 0 after 9, as this string does. The function keys give the same characters: F1 is
    // '1' and F10 is '0'.
    const char* digits = "1234567890";
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(character(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i)), digits[i]);
        EXPECT_EQ(character(static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i)), digits[i]);
    }
    EXPECT_EQ(character(SDL_SCANCODE_SPACE), ' ');
    EXPECT_EQ(character(SDL_SCANCODE_COMMA), ',');
    EXPECT_EQ(character(SDL_SCANCODE_SLASH), '/');
    EXPECT_EQ(character(SDL_SCANCODE_KP_PERIOD), '.');
}

TEST(Keymap, TheKeysThatPlayAndTheWindowsOwnKeys) {
    struct Case {
        SDL_Scancode scancode;
        std::uint8_t make;
    };
    // The two Ctrl keys share one code, while each Shift has its own.
    const Case cases[] = {
        {SDL_SCANCODE_Q, scan::q},
        {SDL_SCANCODE_W, scan::w},
        {SDL_SCANCODE_SPACE, scan::space},
        {SDL_SCANCODE_F1, scan::f1},
        {SDL_SCANCODE_F10, scan::f10},
        {SDL_SCANCODE_BACKSPACE, scan::backspace},
        {SDL_SCANCODE_RETURN, scan::enter},
        {SDL_SCANCODE_KP_ENTER, scan::enter},
        {SDL_SCANCODE_ESCAPE, scan::esc},
        {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_RCTRL, 0x1D},
        {SDL_SCANCODE_LSHIFT, 0x2A},
        {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_RALT, 0x38},
        // The separate arrows are the keypad's.
        {SDL_SCANCODE_UP, scan::up},
        {SDL_SCANCODE_KP_8, scan::up},
        {SDL_SCANCODE_LEFT, scan::left},
        {SDL_SCANCODE_KP_4, scan::left},
        {SDL_SCANCODE_RIGHT, scan::right},
        {SDL_SCANCODE_KP_6, scan::right},
        {SDL_SCANCODE_DOWN, scan::down},
        {SDL_SCANCODE_KP_2, scan::down},
        {SDL_SCANCODE_END, 0x4F},
        {SDL_SCANCODE_DELETE, 0x53},
        // Fullscreen and screenshot stay with the window.
        {SDL_SCANCODE_F11, 0},
        {SDL_SCANCODE_F12, 0},
        {SDL_SCANCODE_LGUI, 0},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make_code_of(c.scancode), c.make) << SDL_GetScancodeName(c.scancode);
    }
}

TEST(Keymap, ControllerButtons) {
    struct Case {
        SDL_GameControllerButton button;
        std::uint8_t make;
    };
    // The buttons send the codes of keyboard keys, so the game cannot tell a D-pad from the
    // arrows.
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, scan::up},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, scan::down},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, scan::left},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, scan::right},
        {SDL_CONTROLLER_BUTTON_A, scan::space},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, scan::q},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, scan::w},
        {SDL_CONTROLLER_BUTTON_Y, scan::f1},
        {SDL_CONTROLLER_BUTTON_BACK, scan::f10},
        {SDL_CONTROLLER_BUTTON_START, 0x02},
        {SDL_CONTROLLER_BUTTON_B, 0x03},
        {SDL_CONTROLLER_BUTTON_X, 0},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make_code_of(c.button), c.make) << SDL_GameControllerGetStringForButton(c.button);
    }
    // Start answers every prompt: its character is a key word, and "1" picks one player.
    EXPECT_EQ(scan_to_char[make_code_of(SDL_CONTROLLER_BUTTON_START) - 1], '1');
    // B sends 0x03, so entry 2 of the table is read, the character '2'.
    EXPECT_EQ(scan_to_char[make_code_of(SDL_CONTROLLER_BUTTON_B) - 1], '2');
}

TEST(Keymap, TheStickHoldsADirectionWithoutChattering) {
    struct Step {
        int value;
        int held;
    };
    // A direction is taken at 16384, half of the range, and kept down to 8192, a quarter. So 10000
    // gives 0 from rest, but 12000 still gives 1 after 16384. Keeping holds for the same side
    // only: after -9000, which keeps -1, a move to 9000 gives 0, as it is too weak to take the
    // other side.
    const Step steps[] = {
        {0, 0},      {10000, 0}, {16383, 0}, {16384, 1},   {12000, 1},  // kept above a quarter
        {8192, 1},   {8191, 0},  {20000, 1}, {-20000, -1},              // straight across
        {-9000, -1}, {9000, 0},  {32767, 1}, {-32768, -1}, {0, 0},
    };
    // One axis serves all the steps, because it remembers the held direction; a new one for each
    // step, or another order, would change the answers.
    StickAxis axis;
    for (const Step& step : steps) {
        EXPECT_EQ(axis.move(step.value), step.held) << step.value;
    }
}

}  // namespace
}  // namespace zemvo
