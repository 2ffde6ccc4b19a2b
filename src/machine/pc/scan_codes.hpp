// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard's set-1 scan codes: each key's make code, written here once, and the bit
// that turns a make code into the key's break code. The names are the ones input files use
// ("press Up", "tap Space").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zemvo::scan {

// The make codes, in the order of the keyboard's rows. 01h to 53h are the 83 keys of the
// original PC keyboard; the later keyboards added the 102nd key (beside left Shift on ISO
// keyboards), F11 and F12.
inline constexpr std::uint8_t esc = 0x01;
inline constexpr std::uint8_t digit_1 = 0x02;
inline constexpr std::uint8_t digit_2 = 0x03;
inline constexpr std::uint8_t digit_3 = 0x04;
inline constexpr std::uint8_t digit_4 = 0x05;
inline constexpr std::uint8_t digit_5 = 0x06;
inline constexpr std::uint8_t digit_6 = 0x07;
inline constexpr std::uint8_t digit_7 = 0x08;
inline constexpr std::uint8_t digit_8 = 0x09;
inline constexpr std::uint8_t digit_9 = 0x0A;
inline constexpr std::uint8_t digit_0 = 0x0B;
inline constexpr std::uint8_t minus = 0x0C;
inline constexpr std::uint8_t equals = 0x0D;
inline constexpr std::uint8_t backspace = 0x0E;
inline constexpr std::uint8_t tab = 0x0F;
inline constexpr std::uint8_t q = 0x10;
inline constexpr std::uint8_t w = 0x11;
inline constexpr std::uint8_t e = 0x12;
inline constexpr std::uint8_t r = 0x13;
inline constexpr std::uint8_t t = 0x14;
inline constexpr std::uint8_t y = 0x15;
inline constexpr std::uint8_t u = 0x16;
inline constexpr std::uint8_t i = 0x17;
inline constexpr std::uint8_t o = 0x18;
inline constexpr std::uint8_t p = 0x19;
inline constexpr std::uint8_t left_bracket = 0x1A;
inline constexpr std::uint8_t right_bracket = 0x1B;
inline constexpr std::uint8_t enter = 0x1C;
inline constexpr std::uint8_t ctrl = 0x1D;
inline constexpr std::uint8_t a = 0x1E;
inline constexpr std::uint8_t s = 0x1F;
inline constexpr std::uint8_t d = 0x20;
inline constexpr std::uint8_t f = 0x21;
inline constexpr std::uint8_t g = 0x22;
inline constexpr std::uint8_t h = 0x23;
inline constexpr std::uint8_t j = 0x24;
inline constexpr std::uint8_t k = 0x25;
inline constexpr std::uint8_t l = 0x26;
inline constexpr std::uint8_t semicolon = 0x27;
inline constexpr std::uint8_t apostrophe = 0x28;
inline constexpr std::uint8_t grave = 0x29;
inline constexpr std::uint8_t left_shift = 0x2A;
inline constexpr std::uint8_t backslash = 0x2B;
inline constexpr std::uint8_t z = 0x2C;
inline constexpr std::uint8_t x = 0x2D;
inline constexpr std::uint8_t c = 0x2E;
inline constexpr std::uint8_t v = 0x2F;
inline constexpr std::uint8_t b = 0x30;
inline constexpr std::uint8_t n = 0x31;
inline constexpr std::uint8_t m = 0x32;
inline constexpr std::uint8_t comma = 0x33;
inline constexpr std::uint8_t period = 0x34;
inline constexpr std::uint8_t slash = 0x35;
inline constexpr std::uint8_t right_shift = 0x36;
inline constexpr std::uint8_t keypad_star = 0x37;
inline constexpr std::uint8_t alt = 0x38;
inline constexpr std::uint8_t space = 0x39;
inline constexpr std::uint8_t caps_lock = 0x3A;
inline constexpr std::uint8_t f1 = 0x3B;
inline constexpr std::uint8_t f2 = 0x3C;
inline constexpr std::uint8_t f3 = 0x3D;
inline constexpr std::uint8_t f4 = 0x3E;
inline constexpr std::uint8_t f5 = 0x3F;
inline constexpr std::uint8_t f6 = 0x40;
inline constexpr std::uint8_t f7 = 0x41;
inline constexpr std::uint8_t f8 = 0x42;
inline constexpr std::uint8_t f9 = 0x43;
inline constexpr std::uint8_t f10 = 0x44;
inline constexpr std::uint8_t num_lock = 0x45;
inline constexpr std::uint8_t scroll_lock = 0x46;
// The keypad, whose keys double as the cursor and editing keys.
inline constexpr std::uint8_t home = 0x47;     // 7
inline constexpr std::uint8_t up = 0x48;       // 8
inline constexpr std::uint8_t page_up = 0x49;  // 9
inline constexpr std::uint8_t keypad_minus = 0x4A;
inline constexpr std::uint8_t left = 0x4B;  // 4
inline constexpr std::uint8_t keypad_5 = 0x4C;
inline constexpr std::uint8_t right = 0x4D;  // 6
inline constexpr std::uint8_t keypad_plus = 0x4E;
inline constexpr std::uint8_t end = 0x4F;        // 1
inline constexpr std::uint8_t down = 0x50;       // 2
inline constexpr std::uint8_t page_down = 0x51;  // 3
inline constexpr std::uint8_t insert = 0x52;     // 0
inline constexpr std::uint8_t del = 0x53;        // the point
inline constexpr std::uint8_t key_102 = 0x56;
inline constexpr std::uint8_t f11 = 0x57;
inline constexpr std::uint8_t f12 = 0x58;

// Set in the byte the keyboard sends when a key comes up: its make code with this bit.
inline constexpr std::uint8_t break_bit = 0x80;

struct Key {
    std::string_view name;
    std::uint8_t make;
};

// Every key by name, in the order of the make codes.
inline constexpr auto keys = std::to_array<Key>({
    {"Esc", esc},
    {"1", digit_1},
    {"2", digit_2},
    {"3", digit_3},
    {"4", digit_4},
    {"5", digit_5},
    {"6", digit_6},
    {"7", digit_7},
    {"8", digit_8},
    {"9", digit_9},
    {"0", digit_0},
    {"Minus", minus},
    {"Equals", equals},
    {"Backspace", backspace},
    {"Tab", tab},
    {"Q", q},
    {"W", w},
    {"E", e},
    {"R", r},
    {"T", t},
    {"Y", y},
    {"U", u},
    {"I", i},
    {"O", o},
    {"P", p},
    {"LeftBracket", left_bracket},
    {"RightBracket", right_bracket},
    {"Enter", enter},
    {"Ctrl", ctrl},
    {"A", a},
    {"S", s},
    {"D", d},
    {"F", f},
    {"G", g},
    {"H", h},
    {"J", j},
    {"K", k},
    {"L", l},
    {"Semicolon", semicolon},
    {"Apostrophe", apostrophe},
    {"Grave", grave},
    {"LeftShift", left_shift},
    {"Backslash", backslash},
    {"Z", z},
    {"X", x},
    {"C", c},
    {"V", v},
    {"B", b},
    {"N", n},
    {"M", m},
    {"Comma", comma},
    {"Period", period},
    {"Slash", slash},
    {"RightShift", right_shift},
    {"KeypadStar", keypad_star},
    {"Alt", alt},
    {"Space", space},
    {"CapsLock", caps_lock},
    {"F1", f1},
    {"F2", f2},
    {"F3", f3},
    {"F4", f4},
    {"F5", f5},
    {"F6", f6},
    {"F7", f7},
    {"F8", f8},
    {"F9", f9},
    {"F10", f10},
    {"NumLock", num_lock},
    {"ScrollLock", scroll_lock},
    {"Home", home},
    {"Up", up},
    {"PageUp", page_up},
    {"KeypadMinus", keypad_minus},
    {"Left", left},
    {"Keypad5", keypad_5},
    {"Right", right},
    {"KeypadPlus", keypad_plus},
    {"End", end},
    {"Down", down},
    {"PageDown", page_down},
    {"Insert", insert},
    {"Delete", del},
    {"Key102", key_102},
    {"F11", f11},
    {"F12", f12},
});

namespace detail {

constexpr char ascii_lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

constexpr bool same_name(std::string_view one, std::string_view other) {
    if (one.size() != other.size()) {
        return false;
    }
    for (std::string_view::size_type at = 0; at < one.size(); ++at) {
        if (ascii_lower(one[at]) != ascii_lower(other[at])) {
            return false;
        }
    }
    return true;
}

}  // namespace detail

// The make code of the key with this name (case does not matter), if there is one.
constexpr std::optional<std::uint8_t> code_named(std::string_view name) {
    for (const Key& key : keys) {
        if (detail::same_name(key.name, name)) {
            return key.make;
        }
    }
    return std::nullopt;
}

// The name of the key with this make code, or an empty view.
constexpr std::string_view name_of(std::uint8_t make) {
    for (const Key& key : keys) {
        if (key.make == make) {
            return key.name;
        }
    }
    return {};
}

}  // namespace zemvo::scan
