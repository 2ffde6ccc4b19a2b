// SPDX-License-Identifier: GPL-2.0-or-later
// The window front end's input, without a display: SDL's dummy video driver, a virtual game
// controller plugged in and out, and keyboard and focus events put in SDL's queue. The
// scan bytes are those the machine delivers to its keyboard handler.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "machine/controls/key_bindings.hpp"
#include "machine/live_status.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/memory_store.hpp"
#include "machine/window/window_front_end.hpp"

namespace zemvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

class WindowInput : public ::testing::Test {
protected:
    static constexpr std::uint64_t unit_ns = 1000;  // a wait of 1000 units is 1 ms

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The dummy driver's window never has the focus, and SDL drops a controller's events
        // while no window of the program has it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("Zemvo", 0, 0, 640, 480, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        WindowFrontEnd::Setup setup;
        setup.window = window_;
        setup.font = builtin_font();
        setup.unit_ns = unit_ns;
        start(std::move(setup));
    }

    void start(WindowFrontEnd::Setup setup) {
        machine_.reset();
        front_end_ = std::make_unique<WindowFrontEnd>(std::move(setup));
        machine_ = std::make_unique<Machine>(*front_end_, store_);
        machine_->set_delivery_tap(
            [this](std::uint64_t, std::uint8_t byte) { got_.push_back(byte); });
    }

    void TearDown() override {
        if (pad_ != nullptr) {
            SDL_JoystickClose(pad_);
        }
        machine_.reset();
        front_end_.reset();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }

    // Lets the machine wait `units` and returns the bytes delivered meanwhile.
    Bytes run(std::uint32_t units = 20000) {
        got_.clear();
        machine_->delay(units);
        return got_;
    }

    void plug_pad() {
        pad_index_ =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(pad_index_, 0) << SDL_GetError();
        pad_ = SDL_JoystickOpen(pad_index_);
        ASSERT_NE(pad_, nullptr) << SDL_GetError();
        (void)run();  // the front end takes the controller in
    }

    Bytes button(SDL_GameControllerButton which, bool down) {
        SDL_JoystickSetVirtualButton(pad_, which, down ? 1 : 0);
        return run();
    }

    Bytes axis(SDL_GameControllerAxis which, int value) {
        SDL_JoystickSetVirtualAxis(pad_, which, static_cast<Sint16>(value));
        return run();
    }

    Bytes key(SDL_Scancode scancode, bool down, bool repeat = false, Uint16 mod = KMOD_NONE) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(window_);
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
        return run();
    }

    SDL_Window* window_ = nullptr;
    NoBlockStore store_;
    std::unique_ptr<WindowFrontEnd> front_end_;
    std::unique_ptr<Machine> machine_;
    Bytes got_;
    int pad_index_ = -1;
    SDL_Joystick* pad_ = nullptr;
};

TEST_F(WindowInput, ControllerButtonsPlayTheirKeys) {
    plug_pad();
    struct Case {
        SDL_GameControllerButton button;
        std::uint8_t make;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_A, 0x39},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x48},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x4B},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x4D},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x50},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x10},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x11},
        {SDL_CONTROLLER_BUTTON_Y, 0x3B},
        {SDL_CONTROLLER_BUTTON_BACK, 0x44},
        {SDL_CONTROLLER_BUTTON_START, 0x02},
        {SDL_CONTROLLER_BUTTON_B, 0x03},
        {SDL_CONTROLLER_BUTTON_X, 0},
    };
    for (const Case& c : cases) {
        const Bytes down = button(c.button, true);
        const Bytes up = button(c.button, false);
        if (c.make == 0) {
            EXPECT_TRUE(down.empty() && up.empty())
                << SDL_GameControllerGetStringForButton(c.button);
            continue;
        }
        EXPECT_EQ(down, Bytes{c.make}) << SDL_GameControllerGetStringForButton(c.button);
        EXPECT_EQ(up, Bytes{static_cast<std::uint8_t>(c.make | 0x80)})
            << SDL_GameControllerGetStringForButton(c.button);
    }
}

TEST_F(WindowInput, TheLeftStickAndTheDpadShareTheArrows) {
    plug_pad();
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_LEFTX, -30000), Bytes{0x4B});
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_LEFTX, -12000), Bytes{});  // still past a quarter
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_LEFTX, 30000), (Bytes{0xCB, 0x4D}));
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_LEFTY, 30000), Bytes{0x50});  // diagonally
    // The d-pad's Down while the stick holds it: one key, up only when both let go.
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true), Bytes{});
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_LEFTY, 0), Bytes{});
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false), Bytes{0xD0});
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_LEFTX, 0), Bytes{0xCD});
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_RIGHTX, 30000), Bytes{});  // the right stick: nothing
}

TEST_F(WindowInput, UnpluggingAControllerLetsItsKeysUp) {
    plug_pad();
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_A, true), Bytes{0x39});
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_LEFTY, -30000), Bytes{0x48});
    SDL_JoystickClose(pad_);
    pad_ = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(pad_index_), 0) << SDL_GetError();
    const Bytes released = run();
    EXPECT_EQ(released.size(), 2U);
    EXPECT_NE(std::find(released.begin(), released.end(), 0xB9), released.end());
    EXPECT_NE(std::find(released.begin(), released.end(), 0xC8), released.end());
    // Plugged in again, it plays again.
    plug_pad();
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_B, true), Bytes{0x03});
}

TEST_F(WindowInput, KeysByPositionOurOwnRepeatAndTheFocusLost) {
    EXPECT_EQ(key(SDL_SCANCODE_Q, true), Bytes{0x10});
    EXPECT_EQ(key(SDL_SCANCODE_Q, true, true), Bytes{});  // the desktop's repeat
    EXPECT_EQ(key(SDL_SCANCODE_Q, false), Bytes{0x90});
    EXPECT_EQ(key(SDL_SCANCODE_F12, true), Bytes{});  // the window's own keys
    EXPECT_EQ(key(SDL_SCANCODE_F12, false), Bytes{});
    EXPECT_EQ(key(SDL_SCANCODE_UP, true), Bytes{0x48});
    // Held: the first repeat half a second after the press, then about 10.9 a second.
    EXPECT_EQ(run(450000), Bytes{});
    EXPECT_EQ(run(100000), Bytes{0x48});
    EXPECT_EQ(run(460000), Bytes(5, 0x48));
    EXPECT_EQ(key(SDL_SCANCODE_SPACE, true), Bytes{0x39});
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    focus.window.windowID = SDL_GetWindowID(window_);
    SDL_PushEvent(&focus);
    const Bytes released = run();
    EXPECT_EQ(released.size(), 2U);
    EXPECT_NE(std::find(released.begin(), released.end(), 0xC8), released.end());
    EXPECT_NE(std::find(released.begin(), released.end(), 0xB9), released.end());
    EXPECT_EQ(key(SDL_SCANCODE_UP, false), Bytes{});  // already up
}

// The WASD set with fire on the pad's X as well: a bound key plays its action's key in play
// and is itself at a prompt, and comes up as the key it went down as; the mute chord is the
// window's alone.
TEST_F(WindowInput, BindingsPlayTheActionsKeysAndRestAtThePrompts) {
    KeyBindings bindings = KeyBindings::preset("wasd");
    bindings.bind(GameAction::fire, "Space, pad:X", "bind-fire");
    LiveStatus status;
    std::vector<bool> muted;
    WindowFrontEnd::Setup setup;
    setup.window = window_;
    setup.font = builtin_font();
    setup.unit_ns = unit_ns;
    setup.status = &status;
    setup.bindings = bindings;
    setup.muted_changed = [&muted](bool now) { muted.push_back(now); };
    start(std::move(setup));
    plug_pad();

    EXPECT_EQ(key(SDL_SCANCODE_D, true), Bytes{0x4D});
    status.prompt = LiveStatus::Prompt::name;  // a prompt begins while D is held
    EXPECT_EQ(key(SDL_SCANCODE_D, false), Bytes{0xCD});
    EXPECT_EQ(key(SDL_SCANCODE_D, true), Bytes{0x20});
    status.prompt = LiveStatus::Prompt::none;
    EXPECT_EQ(key(SDL_SCANCODE_D, false), Bytes{0xA0});
    status.paused = true;                               // the pause is play: the bindings act
    EXPECT_EQ(key(SDL_SCANCODE_E, true), Bytes{0x11});  // turning clockwise: the game's W
    EXPECT_EQ(key(SDL_SCANCODE_E, false), Bytes{0x91});
    status.paused = false;
    EXPECT_EQ(key(SDL_SCANCODE_UP, true), Bytes{0x48});  // bound to nothing: itself
    EXPECT_EQ(key(SDL_SCANCODE_UP, false), Bytes{0xC8});
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_X, true), Bytes{0x39});
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_X, false), Bytes{0xB9});
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_A, true), Bytes{});  // fire's list no longer has it
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_A, false), Bytes{});
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_UP, true), Bytes{0x48});
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_UP, false), Bytes{0xC8});

    for (const bool now : {true, false}) {
        EXPECT_EQ(key(SDL_SCANCODE_M, true, false, KMOD_LCTRL), Bytes{});
        EXPECT_EQ(key(SDL_SCANCODE_M, false, false, KMOD_LCTRL), Bytes{});
        ASSERT_FALSE(muted.empty());
        EXPECT_EQ(muted.back(), now);
    }
    EXPECT_EQ(muted.size(), 2U);
    EXPECT_EQ(key(SDL_SCANCODE_M, true), Bytes{0x32});  // M alone is the game's
}

TEST_F(WindowInput, ClosingTheWindowStopsTheRunAtOnce) {
    SDL_Event close{};
    close.type = SDL_QUIT;
    SDL_PushEvent(&close);
    const auto before = SDL_GetTicks64();
    EXPECT_THROW(machine_->delay(10000000), RunStopped);  // a wait of 10 s, cut short
    EXPECT_LT(SDL_GetTicks64() - before, 1000U);
}

}  // namespace
}  // namespace zemvo
