// SPDX-License-Identifier: GPL-2.0-or-later
// What the page hands the game besides its keys: the controllers' buttons and sticks, and
// the settings the player stored.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "frontends/shared/key_bindings.hpp"
#include "frontends/web/web_front_end.hpp"

namespace zemvo {

// The controllers of the page, as the window's: a button plays the PC key its binding gives
// it, the left stick the arrows (bound or not). A controller's key goes to the machine as it
// is, past the keyboard's bindings, and comes up as the key it went down as, even when the
// bindings changed while it was held.
class PagePads {
public:
    // Controller `pad`'s button `index` of the browser's standard layout went down or up.
    // Out-of-range inputs are passed over.
    void button(WebFrontEnd& front_end, const KeyBindings& bindings, int pad, int index, bool down);
    // Controller `pad`'s left stick came to or left a direction: 0 up, 1 down, 2 left, 3 right.
    void stick(WebFrontEnd& front_end, int pad, int direction, bool down);
    // The page lost the focus: nothing is held any more.
    void forget() { held_.clear(); }
    // Hold-free movement: each input (its source and the key it plays) goes to `latch` first,
    // which takes it (true) or leaves it to be held as usual.
    void set_latch(std::function<bool(int source, std::uint8_t make, bool down)> latch) {
        latch_ = std::move(latch);
    }

private:
    // `make` the PC key the input `source` plays going down (0: none).
    void input(WebFrontEnd& front_end, int source, std::uint8_t make, bool down);

    std::map<int, std::uint8_t> held_;  // what each input held down sent
    std::function<bool(int source, std::uint8_t make, bool down)> latch_;
};

// The settings the player stored in the page (the browser's config file); empty when none.
std::string stored_settings();

}  // namespace zemvo
