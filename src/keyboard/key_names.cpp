// SPDX-License-Identifier: GPL-2.0-or-later
#include "keyboard/key_names.hpp"

#include <array>
#include <cctype>

namespace zemvo {

namespace {

// Translates between key names and make codes by searching one table from the top, in either
// direction. The table covers codes 01h to 53h without a gap, and F11 at 57h; other codes, 0
// included, have no name. A name or code appears only once, so a name found for a code leads back
// to that code. The views handed out point at string literals and stay valid for the whole run.
struct Named {
    std::string_view name;
    std::uint8_t make;
};

// clang-format off
constexpr std::array<Named, 84> key_table{{
    {"Esc", 0x01},        {"1", 0x02},          {"2", 0x03},         {"3", 0x04},
    {"4", 0x05},          {"5", 0x06},          {"6", 0x07},         {"7", 0x08},
    {"8", 0x09},          {"9", 0x0A},          {"0", 0x0B},         {"Minus", 0x0C},
    {"Equals", 0x0D},     {"Backspace", 0x0E},  {"Tab", 0x0F},       {"Q", 0x10},
    {"W", 0x11},          {"E", 0x12},          {"R", 0x13},         {"T", 0x14},
    {"Y", 0x15},          {"U", 0x16},          {"I", 0x17},         {"O", 0x18},
    {"P", 0x19},          {"LeftBracket", 0x1A}, {"RightBracket", 0x1B}, {"Enter", 0x1C},
    {"Ctrl", 0x1D},       {"A", 0x1E},          {"S", 0x1F},         {"D", 0x20},
    {"F", 0x21},          {"G", 0x22},          {"H", 0x23},         {"J", 0x24},
    {"K", 0x25},          {"L", 0x26},          {"Semicolon", 0x27}, {"Apostrophe", 0x28},
    {"Grave", 0x29},      {"LeftShift", 0x2A},  {"Backslash", 0x2B}, {"Z", 0x2C},
    {"X", 0x2D},          {"C", 0x2E},          {"V", 0x2F},         {"B", 0x30},
    {"N", 0x31},          {"M", 0x32},          {"Comma", 0x33},     {"Period", 0x34},
    {"Slash", 0x35},      {"RightShift", 0x36}, {"KeypadStar", 0x37}, {"Alt", 0x38},
    {"Space", 0x39},      {"CapsLock", 0x3A},   {"F1", 0x3B},        {"F2", 0x3C},
    {"F3", 0x3D},         {"F4", 0x3E},         {"F5", 0x3F},        {"F6", 0x40},
    {"F7", 0x41},         {"F8", 0x42},         {"F9", 0x43},        {"F10", 0x44},
    {"NumLock", 0x45},    {"ScrollLock", 0x46}, {"Home", 0x47},      {"Up", 0x48},
    {"PageUp", 0x49},     {"KeypadMinus", 0x4A}, {"Left", 0x4B},     {"Keypad5", 0x4C},
    {"Right", 0x4D},      {"KeypadPlus", 0x4E}, {"End", 0x4F},       {"Down", 0x50},
    {"PageDown", 0x51},   {"Insert", 0x52},     {"Delete", 0x53},    {"F11", 0x57},
}};
// clang-format on

bool same_name(std::string_view a, std::string_view b) {
    // Equal lengths keep the index inside both strings and stop "F1" from matching the start of
    // "F10".
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, so a plain char above 7Fh has
        // to become unsigned first.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::uint8_t> make_code_named(std::string_view name) {
    for (const Named& key : key_table) {
        // The whole name must match: "f10" gives 44h, while "7" gives 08h, the key in the digit
        // row, as keypad 7 is listed as "Home". An empty name matches no entry.
        if (same_name(key.name, name)) {
            return key.make;
        }
    }
    return std::nullopt;
}

std::string_view key_name(std::uint8_t make_code) {
    for (const Named& key : key_table) {
        if (key.make == make_code) {
            return key.name;
        }
    }
    return {};
}

}  // namespace zemvo
