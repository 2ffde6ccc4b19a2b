// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/web/page_input.hpp"

#include <emscripten.h>

#include <array>
#include <cstdlib>

#include "machine/pc/scan_codes.hpp"

// The stored settings the page hands the game. (JavaScript, which the C++ formatter would
// take apart.)
// clang-format off
EM_JS(char*, stored_settings_text, (), {
    var text = "";
    try {
        if (typeof window !== 'undefined' && window.zemvoSettings) {
            text = window.zemvoSettings.stored();
        }
    } catch (e) {
        text = "";
    }
    var size = lengthBytesUTF8(text) + 1;
    var pointer = _malloc(size);
    stringToUTF8(text, pointer, size);
    return pointer;
});
// clang-format on

namespace zemvo {

namespace {

// The browser's standard controller layout, button by button (its index), as the window's
// controller numbers them; the triggers (6 and 7) are no buttons there.
constexpr std::array<int, 17> standard_buttons{
    static_cast<int>(PadButton::a),
    static_cast<int>(PadButton::b),
    static_cast<int>(PadButton::x),
    static_cast<int>(PadButton::y),
    static_cast<int>(PadButton::left_shoulder),
    static_cast<int>(PadButton::right_shoulder),
    -1,
    -1,
    static_cast<int>(PadButton::back),
    static_cast<int>(PadButton::start),
    static_cast<int>(PadButton::left_stick),
    static_cast<int>(PadButton::right_stick),
    static_cast<int>(PadButton::dpad_up),
    static_cast<int>(PadButton::dpad_down),
    static_cast<int>(PadButton::dpad_left),
    static_cast<int>(PadButton::dpad_right),
    static_cast<int>(PadButton::guide),
};

constexpr int most_pads = 256;

}  // namespace

void PagePads::button(WebFrontEnd& front_end, const KeyBindings& bindings, int pad, int index,
                      bool down) {
    if (pad < 0 || pad >= most_pads || index < 0 ||
        index >= static_cast<int>(standard_buttons.size())) {
        return;
    }
    const int button = standard_buttons[static_cast<std::size_t>(index)];
    const std::uint8_t make =
        button < 0 ? 0 : bindings.make_of_button(static_cast<PadButton>(button));
    input(front_end, pad * 64 + index, make, down);
}

void PagePads::stick(WebFrontEnd& front_end, int pad, int direction, bool down) {
    if (pad < 0 || pad >= most_pads || direction < 0 || direction > 3) {
        return;
    }
    constexpr std::array<std::uint8_t, 4> arrows{scan::up, scan::down, scan::left, scan::right};
    input(front_end, pad * 64 + 32 + direction, arrows[static_cast<std::size_t>(direction)], down);
}

void PagePads::input(WebFrontEnd& front_end, int source, std::uint8_t make, bool down) {
    // A controller's inputs are told apart from the keyboard's keys by their numbers.
    if (latch_ && latch_(1000 + source, make, down)) {
        return;
    }
    if (down) {
        if (make != 0 && held_.emplace(source, make).second) {
            front_end.key_down(make);
        }
    } else if (const auto found = held_.find(source); found != held_.end()) {
        front_end.key_up(found->second);
        held_.erase(found);
    }
}

std::string stored_settings() {
    char* stored = stored_settings_text();
    std::string text = stored != nullptr ? stored : "";
    std::free(stored);
    return text;
}

}  // namespace zemvo
