// SPDX-License-Identifier: GPL-2.0-or-later
// Which physical keys and controller buttons play the game's actions. A binding changes only
// what the front end hands the machine: the key the player presses becomes the scan bytes of
// the PC key the game reads for that action (W held in the WASD set is the Up arrow held), so
// a recording holds the game's own bytes and replays the same without the bindings.
//
// A physical key is named as the PC key in its place on a US keyboard (the names input files
// use: "W", "Space", "Home" for keypad 7); a controller button as "pad:" and its name. A key
// bound to no action keeps its own meaning. At the game's prompts (the title, the players,
// "Ready", the name) bindings rest: every key types its own character, so a name typed with
// bound letters comes out as typed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zemvo {

// The game's actions, in the order they are listed everywhere.
enum class GameAction : std::uint8_t {
    up,
    down,
    left,
    right,
    fire,
    turn_counter_clockwise,
    turn_clockwise,
    auto_fire,
    pause,
};
inline constexpr std::size_t game_action_count = 9;

struct GameActionInfo {
    GameAction action;
    std::string_view name;  // as the settings spell it: bind-<name>
    std::uint8_t make;      // the PC key the game reads for it
    std::string_view words;
};
extern const std::array<GameActionInfo, game_action_count> game_actions;

// A game controller's buttons, numbered as SDL's game controller numbers them.
enum class PadButton : std::uint8_t {
    a,
    b,
    x,
    y,
    back,
    guide,
    start,
    left_stick,
    right_stick,
    left_shoulder,
    right_shoulder,
    dpad_up,
    dpad_down,
    dpad_left,
    dpad_right,
};
inline constexpr std::size_t pad_button_count = 15;
std::string_view pad_button_name(PadButton button);  // "A", "DPadUp", ...

// A bad binding: the message names the setting and what is wrong, without "zemvo: ".
class BindingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One physical input: a key of the keyboard (its make code in its US place) or a button.
struct PhysicalKey {
    bool pad = false;
    std::uint8_t code = 0;  // the make code, or the PadButton
    bool operator==(const PhysicalKey&) const = default;
};
std::string physical_key_name(PhysicalKey key);

class KeyBindings {
public:
    // The PC's own keys and the controller's usual buttons.
    KeyBindings();

    // The sets to start from: "pc", "wasd", "keypad".
    static constexpr std::array<std::string_view, 3> preset_names{"pc", "wasd", "keypad"};
    // Throws BindingError naming `setting` for a name that is none of them.
    static KeyBindings preset(std::string_view name, const std::string& setting = "keys");

    // The action's keys and buttons, replaced by a comma-separated list ("W, Up, pad:DPadUp";
    // empty for none). Throws BindingError naming `setting` for a name no key has, a key
    // named twice, or a key the front ends keep for themselves.
    void bind(GameAction action, std::string_view list, const std::string& setting);
    // The first key bound to two actions, looked for from `first` on when given; none when
    // every key plays one action.
    struct Collision {
        GameAction one;
        PhysicalKey key;
        GameAction other;
    };
    std::optional<Collision> collision(std::optional<GameAction> first = std::nullopt) const;

    const std::vector<PhysicalKey>& keys(GameAction action) const {
        return keys_[static_cast<std::size_t>(action)];
    }
    // The list as bind() takes it.
    std::string text(GameAction action) const;

    // The PC key a keyboard key plays during play and the pause: its action's key, else
    // itself.
    std::uint8_t make_in_play(std::uint8_t physical_make) const {
        return physical_make < 128 && in_play_[physical_make] != 0 ? in_play_[physical_make]
                                                                   : physical_make;
    }
    // The PC key a controller button plays, or 0 for none. Start answers the prompts with 1
    // and B with 2 unless bound; bound or not, a button has no character of its own.
    std::uint8_t make_of_button(PadButton button) const;

    bool operator==(const KeyBindings&) const = default;

private:
    void index();

    std::array<std::vector<PhysicalKey>, game_action_count> keys_;
    std::array<std::uint8_t, 128> in_play_{};
    std::array<std::uint8_t, pad_button_count> of_button_{};
};

// "bind-up: W is also bound to turn-clockwise (bind-turn-clockwise)", each setting's name
// after `prefix` ("--" on the command line).
std::string collision_text(const KeyBindings::Collision& collision, std::string_view prefix);

// What each physical key held down sent, so that it comes up as the key it went down as,
// even when a prompt began or ended while it was held.
class KeyRemap {
public:
    explicit KeyRemap(const KeyBindings* bindings = nullptr) : bindings_(bindings) {}
    void set_bindings(const KeyBindings* bindings) { bindings_ = bindings; }

    // The PC key a keyboard key going down plays; `at_prompt` when the game waits at one.
    std::uint8_t down(std::uint8_t physical_make, bool at_prompt);
    // The PC key it went down as (itself when it was not seen going down).
    std::uint8_t up(std::uint8_t physical_make);
    // For a terminal that tells no releases: the key it plays now, remembered for nothing.
    std::uint8_t tap(std::uint8_t physical_make, bool at_prompt) const;
    // Every key has come up.
    void forget() { sent_.fill(0); }

private:
    const KeyBindings* bindings_;
    std::array<std::uint8_t, 128> sent_{};
};

}  // namespace zemvo
