// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/shared/key_bindings.hpp"

#include <gtest/gtest.h>

#include "machine/pc/scan_codes.hpp"

namespace zemvo {
namespace {

// Each case builds a fresh preset and asks which game key a physical key plays as. In wasd, W is
// taken for up, so E stands in for W: pressing scan::e yields scan::w. A key the set doesn't bind
// comes back unchanged.
TEST(KeyBindings, EachSetPlaysTheGameKeysFromItsOwnPlaces) {
    struct Case {
        const char* set;
        std::uint8_t pressed;
        std::uint8_t played;
    };
    const Case cases[] = {
        {"pc", scan::up, scan::up},
        {"pc", scan::w, scan::w},
        {"pc", scan::e, scan::e},
        {"wasd", scan::w, scan::up},
        {"wasd", scan::a, scan::left},
        {"wasd", scan::s, scan::down},
        {"wasd", scan::d, scan::right},
        {"wasd", scan::q, scan::q},
        {"wasd", scan::e, scan::w},
        {"wasd", scan::space, scan::space},
        {"wasd", scan::up, scan::up},  // bound to nothing: itself
        {"keypad", scan::keypad_5, scan::down},
        {"keypad", scan::insert, scan::space},
        {"keypad", scan::home, scan::q},
        {"keypad", scan::page_up, scan::w},
        {"keypad", scan::keypad_plus, scan::f1},
        {"keypad", scan::keypad_minus, scan::f10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + std::string(scan::name_of(c.pressed)));
        EXPECT_EQ(KeyBindings::preset(c.set).make_in_play(c.pressed), c.played);
    }
    // A preset must not put one key on two actions, or one of them could not be reached as meant;
    // an empty collision() is the pass.
    for (const std::string_view set : KeyBindings::preset_names) {
        EXPECT_FALSE(KeyBindings::preset(set).collision()) << set;
    }
}

TEST(KeyBindings, ButtonsAndListsAreTakenByName) {
    KeyBindings bindings;
    // The list is read without regard to case or to spaces around the commas, and text() gives it
    // back in the listed order with the names' standard spelling.
    bindings.bind(GameAction::fire, " enter , pad:x,K ", "bind-fire");
    EXPECT_EQ(bindings.text(GameAction::fire), "Enter, pad:X, K");
    EXPECT_EQ(bindings.make_in_play(scan::enter), scan::space);
    EXPECT_EQ(bindings.make_in_play(scan::k), scan::space);
    EXPECT_EQ(bindings.make_of_button(PadButton::x), scan::space);
    // Binding replaces the action's whole list, so a button left out of it plays nothing, which
    // reads as 0.
    EXPECT_EQ(bindings.make_of_button(PadButton::a), 0);  // A fires no more
    EXPECT_EQ(bindings.make_of_button(PadButton::start), scan::digit_1);
    EXPECT_EQ(bindings.make_of_button(PadButton::dpad_left), scan::left);
    // Start gave digit_1 just above; once named for pause it gives f10 instead.
    bindings.bind(GameAction::pause, "pad:Start", "bind-pause");
    EXPECT_EQ(bindings.make_of_button(PadButton::start), scan::f10);
}

TEST(KeyBindings, AKeyOnTwoActionsIsNamedWithBoth) {
    KeyBindings bindings;
    // Q already turns counter-clockwise by default. bind() accepts the clash, and it shows only
    // when collision() is asked.
    bindings.bind(GameAction::fire, "Space, Q", "bind-fire");
    const auto collision = bindings.collision(GameAction::fire);
    ASSERT_TRUE(collision);
    EXPECT_EQ(collision_text(*collision, "--"),
              "--bind-fire: Q is also bound to turn-counter-clockwise "
              "(--bind-turn-counter-clockwise)");
    // Asked from the other action, the same clash is told the other way round; the prefix goes
    // before both option names.
    EXPECT_EQ(collision_text(*bindings.collision(GameAction::turn_counter_clockwise), ""),
              "bind-turn-counter-clockwise: Q is also bound to fire (bind-fire)");
    // Moving the turn to A releases Q, which ends the clash for both actions.
    bindings.bind(GameAction::turn_counter_clockwise, "A", "bind-turn-counter-clockwise");
    EXPECT_FALSE(bindings.collision());
}

// A key held while a prompt begins or ends comes up as the key it went down as: the game
// never sees a key that stays down for ever.
TEST(KeyRemap, AKeyComesUpAsItWentDownAcrossAPrompt) {
    const KeyBindings wasd = KeyBindings::preset("wasd");
    KeyRemap remap(&wasd);
    EXPECT_EQ(remap.down(scan::d, false), scan::right);
    // The flag says whether a prompt is up. It counts only on a fresh press: D is still down as
    // right, so the repeat stays right.
    EXPECT_EQ(remap.down(scan::d, true), scan::right);  // a repeat while still down
    EXPECT_EQ(remap.up(scan::d), scan::right);
    EXPECT_EQ(remap.down(scan::d, true), scan::d);  // at the prompt: itself
    EXPECT_EQ(remap.up(scan::d), scan::d);
    // W goes down as up and is never released here. Without forget(), the next press would count
    // as a repeat and give up again.
    EXPECT_EQ(remap.down(scan::w, false), scan::up);
    remap.forget();
    EXPECT_EQ(remap.down(scan::w, true), scan::w);
    // A tap leaves nothing held, so the second one follows its own flag with no up() between them.
    EXPECT_EQ(remap.tap(scan::s, false), scan::down);
    EXPECT_EQ(remap.tap(scan::s, true), scan::s);
}

}  // namespace
}  // namespace zemvo
