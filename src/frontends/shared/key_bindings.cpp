// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/shared/key_bindings.hpp"

#include <algorithm>

#include "machine/pc/scan_codes.hpp"

namespace zemvo {

// The rows must stay in the order of GameAction, because collision() and collision_text() pick a
// row by the action's numeric value.
const std::array<GameActionInfo, game_action_count> game_actions{{
    {GameAction::up, "up", scan::up, "move up"},
    {GameAction::down, "down", scan::down, "move down"},
    {GameAction::left, "left", scan::left, "move left"},
    {GameAction::right, "right", scan::right, "move right"},
    {GameAction::fire, "fire", scan::space, "fire"},
    {GameAction::turn_counter_clockwise, "turn-counter-clockwise", scan::q,
     "turn counter-clockwise"},
    {GameAction::turn_clockwise, "turn-clockwise", scan::w, "turn clockwise"},
    {GameAction::auto_fire, "auto-fire", scan::f1, "auto-fire on or off"},
    {GameAction::pause, "pause", scan::f10, "pause until the next key"},
}};

namespace {

// A name's position here is the button's PadButton value: key_named() turns the position into a
// code and physical_key_name() turns the code back into a name, so the order must match the enum.
constexpr std::array<std::string_view, pad_button_count> button_names{
    "A",
    "B",
    "X",
    "Y",
    "Back",
    "Guide",
    "Start",
    "LeftStick",
    "RightStick",
    "LeftShoulder",
    "RightShoulder",
    "DPadUp",
    "DPadDown",
    "DPadLeft",
    "DPadRight",
};

constexpr std::string_view pad_prefix = "pad:";

// The blank case must return early, since substr() throws when its start is npos.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool same_name(std::string_view one, std::string_view other) {
    return scan::detail::same_name(one, other);
}

// Text after "pad:" is looked up among the buttons alone, so an unknown button gives no key even
// if a keyboard key has that name. A bare "pad:" is not longer than the prefix and goes to the
// keyboard lookup.
std::optional<PhysicalKey> key_named(std::string_view name) {
    if (name.size() > pad_prefix.size() &&
        same_name(name.substr(0, pad_prefix.size()), pad_prefix)) {
        const std::string_view button = name.substr(pad_prefix.size());
        for (std::size_t at = 0; at < button_names.size(); ++at) {
            if (same_name(button_names[at], button)) {
                return PhysicalKey{true, static_cast<std::uint8_t>(at)};
            }
        }
        return std::nullopt;
    }
    if (const auto make = scan::code_named(name)) {
        return PhysicalKey{false, *make};
    }
    return std::nullopt;
}

// The keys the front ends keep for themselves, and whose they are.
const char* kept_by_front_end(PhysicalKey key) {
    // Buttons and keyboard keys number their codes separately, so a button must leave before its
    // code is compared with make codes.
    if (key.pad) {
        return nullptr;
    }
    switch (key.code) {
    case scan::f11:
        return "the window's fullscreen key";
    case scan::f12:
        return "the window's screenshot key";
    case scan::ctrl:
        return "the Ctrl of the quit chords (Ctrl+Q, Ctrl+C) and the mute chord";
    default:
        return nullptr;
    }
}

PhysicalKey key(std::uint8_t make) { return PhysicalKey{false, make}; }
PhysicalKey button(PadButton which) { return PhysicalKey{true, static_cast<std::uint8_t>(which)}; }

}  // namespace

std::string_view pad_button_name(PadButton button) {
    return button_names[static_cast<std::size_t>(button)];
}

// For a button the code indexes button_names directly, so it must be below pad_button_count.
std::string physical_key_name(PhysicalKey key) {
    if (key.pad) {
        return std::string(pad_prefix) + std::string(button_names[key.code]);
    }
    return std::string(scan::name_of(key.code));
}

KeyBindings::KeyBindings() {
    using B = PadButton;
    // The lists stand in GameAction order, as keys_ is indexed by the action's value.
    keys_ = {{
        {key(scan::up), button(B::dpad_up)},
        {key(scan::down), button(B::dpad_down)},
        {key(scan::left), button(B::dpad_left)},
        {key(scan::right), button(B::dpad_right)},
        {key(scan::space), button(B::a)},
        {key(scan::q), button(B::left_shoulder)},
        {key(scan::w), button(B::right_shoulder)},
        {key(scan::f1), button(B::y)},
        {key(scan::f10), button(B::back)},
    }};
    index();
}

// Starts from the default set and replaces only the actions named below, so "wasd" keeps F1 for
// auto-fire and F10 for the pause. Its W leaves turn-clockwise for up, which is why that turn must
// get E in the same set.
KeyBindings KeyBindings::preset(std::string_view name, const std::string& setting) {
    KeyBindings bindings;
    if (name == "pc") {
        return bindings;
    }
    auto set = [&bindings](GameAction action, std::vector<PhysicalKey> keys) {
        // The controller's buttons stay as they are: the sets differ on the keyboard.
        auto& list = bindings.keys_[static_cast<std::size_t>(action)];
        // With the old keyboard keys gone, the new ones go in front of the remaining buttons, so
        // up in "wasd" holds W first and then the D-pad button.
        std::erase_if(list, [](PhysicalKey k) { return !k.pad; });
        list.insert(list.begin(), keys.begin(), keys.end());
    };
    if (name == "wasd") {
        // The left hand on W A S D, the thumb on Space, the turns on the keys beside W.
        set(GameAction::up, {key(scan::w)});
        set(GameAction::left, {key(scan::a)});
        set(GameAction::down, {key(scan::s)});
        set(GameAction::right, {key(scan::d)});
        set(GameAction::fire, {key(scan::space)});
        set(GameAction::turn_counter_clockwise, {key(scan::q)});
        set(GameAction::turn_clockwise, {key(scan::e)});
    } else if (name == "keypad") {
        // The keypad alone: 8 4 6 and 5 or 2 move, 0 fires, 7 and 9 turn, + and - for
        // auto-fire and the pause.
        set(GameAction::up, {key(scan::up)});
        set(GameAction::left, {key(scan::left)});
        set(GameAction::right, {key(scan::right)});
        set(GameAction::down, {key(scan::keypad_5), key(scan::down)});
        set(GameAction::fire, {key(scan::insert)});
        set(GameAction::turn_counter_clockwise, {key(scan::home)});
        set(GameAction::turn_clockwise, {key(scan::page_up)});
        set(GameAction::auto_fire, {key(scan::keypad_plus), key(scan::f1)});
        set(GameAction::pause, {key(scan::keypad_minus), key(scan::f10)});
    } else {
        throw BindingError(setting + ": not pc, wasd or keypad: \"" + std::string(name) + "\"");
    }
    // The lambda changes only keys_; until this call the lookup tables still describe the default
    // set.
    bindings.index();
    return bindings;
}

// The new list is built aside and stored only once every name has passed, so a throw leaves the
// action's old keys in place. Keys shared with other actions are not refused here; collision()
// finds those.
void KeyBindings::bind(GameAction action, std::string_view list, const std::string& setting) {
    std::vector<PhysicalKey> keys;
    std::string_view rest = list;
    // A blank list never enters the loop and leaves the action with no keys. The comma test lets a
    // list of just "," in, so that it is refused for its empty name.
    while (!trimmed(rest).empty() || rest.find(',') != std::string_view::npos) {
        const auto comma = rest.find(',');
        const std::string_view name = trimmed(rest.substr(0, comma));
        // The last name has no comma after it. Without this case npos + 1 would wrap to 0 and the
        // same name would be read again.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (name.empty()) {
            throw BindingError(setting + ": an empty key name in \"" + std::string(list) + "\"");
        }
        const std::optional<PhysicalKey> found = key_named(name);
        if (!found) {
            throw BindingError(setting + ": no key is named \"" + std::string(name) +
                               "\" (the names are those of input files, such as Up, Space, "
                               "Q, F1, Home; pad:A for a controller button)");
        }
        if (const char* whose = kept_by_front_end(*found)) {
            throw BindingError(setting + ": " + physical_key_name(*found) + " is " + whose);
        }
        if (std::find(keys.begin(), keys.end(), *found) != keys.end()) {
            throw BindingError(setting + ": " + physical_key_name(*found) + " is named twice");
        }
        keys.push_back(*found);
    }
    keys_[static_cast<std::size_t>(action)] = std::move(keys);
    index();
}

// The given action is searched first and so is reported as `one`; the rest follow in enum order.
// With W added to up in the default set, a search without `first` reports up against
// turn-clockwise, while one from turn-clockwise reports the same pair the other way round.
std::optional<KeyBindings::Collision> KeyBindings::collision(
    std::optional<GameAction> first) const {
    std::vector<std::size_t> order;
    if (first) {
        order.push_back(static_cast<std::size_t>(*first));
    }
    for (std::size_t at = 0; at < game_action_count; ++at) {
        if (!first || at != static_cast<std::size_t>(*first)) {
            order.push_back(at);
        }
    }
    for (const std::size_t one : order) {
        for (const PhysicalKey held : keys_[one]) {
            for (std::size_t other = 0; other < game_action_count; ++other) {
                const auto& list = keys_[other];
                if (other != one && std::find(list.begin(), list.end(), held) != list.end()) {
                    return Collision{game_actions[one].action, held, game_actions[other].action};
                }
            }
        }
    }
    return std::nullopt;
}

std::string collision_text(const KeyBindings::Collision& collision, std::string_view prefix) {
    const std::string one(game_actions[static_cast<std::size_t>(collision.one)].name);
    const std::string other(game_actions[static_cast<std::size_t>(collision.other)].name);
    const std::string before(prefix);
    return before + "bind-" + one + ": " + physical_key_name(collision.key) + " is also bound to " +
           other + " (" + before + "bind-" + other + ")";
}

// Joins the names with a comma and a space, which bind() splits and trims again; an action without
// keys gives an empty text, which bind() takes as none.
std::string KeyBindings::text(GameAction action) const {
    std::string text;
    for (const PhysicalKey k : keys(action)) {
        text += (text.empty() ? "" : ", ") + physical_key_name(k);
    }
    return text;
}

std::uint8_t KeyBindings::make_of_button(PadButton which) const {
    return of_button_[static_cast<std::size_t>(which)];
}

// Rebuilds both lookup tables from keys_, and must run after every change to it, or make_in_play()
// and make_of_button() answer from the old bindings. A 0 in either table means no action uses that
// input.
void KeyBindings::index() {
    in_play_.fill(0);
    of_button_.fill(0);
    // These two answers are set before the loop so that a binding of Start or B overwrites them.
    of_button_[static_cast<std::size_t>(PadButton::start)] = scan::digit_1;
    of_button_[static_cast<std::size_t>(PadButton::b)] = scan::digit_2;
    for (const GameActionInfo& info : game_actions) {
        // When two actions share an input, the later one in game_actions wins: W on both up and
        // turn-clockwise plays the turn. Keyboard codes must be below 128 to fit in_play_.
        for (const PhysicalKey k : keys(info.action)) {
            (k.pad ? of_button_[k.code] : in_play_[k.code]) = info.make;
        }
    }
}

// Remembers in sent_ what the key was sent as. If W goes down as Up in the "wasd" set and a prompt
// begins while it is held, its repeats and its release still give Up; only the next fresh press
// types W.
std::uint8_t KeyRemap::down(std::uint8_t physical_make, bool at_prompt) {
    // Codes from 128 up do not fit sent_, and 0 is its mark for a key that is not down, so both
    // pass through unchanged.
    if (physical_make == 0 || physical_make >= 128) {
        return physical_make;
    }
    if (sent_[physical_make] != 0) {
        return sent_[physical_make];  // a repeat of a key still down plays what it went down as
    }
    const std::uint8_t make = tap(physical_make, at_prompt);
    sent_[physical_make] = make;
    return make;
}

// Clearing the slot makes the next press look up the bindings afresh. A key with no record, for
// instance after forget(), comes up as itself.
std::uint8_t KeyRemap::up(std::uint8_t physical_make) {
    if (physical_make == 0 || physical_make >= 128) {
        return physical_make;
    }
    const std::uint8_t make = sent_[physical_make] != 0 ? sent_[physical_make] : physical_make;
    sent_[physical_make] = 0;
    return make;
}

// Without bindings every key plays itself. The pointer is read at each call and not owned here, so
// the KeyBindings must outlive its use, and a change to them takes effect at the next fresh press.
std::uint8_t KeyRemap::tap(std::uint8_t physical_make, bool at_prompt) const {
    if (bindings_ == nullptr || at_prompt) {
        return physical_make;
    }
    return bindings_->make_in_play(physical_make);
}

}  // namespace zemvo
