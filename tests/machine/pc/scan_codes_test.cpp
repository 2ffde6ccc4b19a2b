// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard's make codes and their names, both ways.
#include "machine/pc/scan_codes.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace zemvo {
namespace {

// Usable where a constant is needed.
static_assert(scan::code_named("space") == scan::space);

TEST(ScanCodes, EachKeyByItsNameInAnyCaseAndByItsCode) {
    // A name or a code given twice would send one of the two keys back to the other.
    for (const scan::Key& key : scan::keys) {
        EXPECT_GT(key.make, 0x00) << key.name;
        // Bit 7 has to stay clear in a make code, because a key's release is sent as the same code
        // with that bit set: 0x48 down, 0xC8 up.
        EXPECT_LT(key.make, scan::break_bit) << key.name;
        EXPECT_EQ(scan::name_of(key.make), key.name);
        std::string lower(key.name);
        std::string upper(key.name);
        for (std::size_t at = 0; at < lower.size(); ++at) {
            // The cast to unsigned char comes first because tolower and toupper are undefined for
            // negative values, which a plain char may hold.
            lower[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[at])));
            upper[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[at])));
        }
        for (const std::string& name : {std::string(key.name), lower, upper}) {
            EXPECT_EQ(scan::code_named(name), key.make) << name;
        }
    }
    // The 83 keys of the PC's own keyboard, every one of them.
    for (int make = 0x01; make <= 0x53; ++make) {
        EXPECT_FALSE(scan::name_of(static_cast<std::uint8_t>(make)).empty()) << make;
    }
}

TEST(ScanCodes, KnownKeys) {
    // The codes are written out as numbers here because the test above only compares the table
    // with itself. A key whose constant and table entry were both changed to the same wrong code
    // would pass there and fail here.
    struct Case {
        const char* name;
        std::uint8_t constant;
        std::uint8_t make;
    };
    const Case cases[] = {
        {"Esc", scan::esc, 0x01},
        {"1", scan::digit_1, 0x02},
        {"0", scan::digit_0, 0x0B},
        {"Backspace", scan::backspace, 0x0E},
        {"Q", scan::q, 0x10},
        {"W", scan::w, 0x11},
        {"Enter", scan::enter, 0x1C},
        {"A", scan::a, 0x1E},
        {"Backslash", scan::backslash, 0x2B},
        {"M", scan::m, 0x32},
        {"KeypadStar", scan::keypad_star, 0x37},
        {"Space", scan::space, 0x39},
        {"F1", scan::f1, 0x3B},
        {"F10", scan::f10, 0x44},
        {"Home", scan::home, 0x47},
        {"Up", scan::up, 0x48},
        {"Left", scan::left, 0x4B},
        {"Right", scan::right, 0x4D},
        {"Down", scan::down, 0x50},
        {"Delete", scan::del, 0x53},
        {"Key102", scan::key_102, 0x56},
        {"F11", scan::f11, 0x57},
        {"F12", scan::f12, 0x58},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.constant, c.make) << c.name;
        EXPECT_EQ(scan::code_named(c.name), c.make) << c.name;
    }
    EXPECT_EQ(scan::break_bit, 0x80);
}

TEST(ScanCodes, NoKeyForOtherNamesOrCodes) {
    // A name has to match whole: "Up " with its trailing blank is not trimmed to Up, and "Keypad",
    // the start of KeypadStar, finds nothing.
    for (const char* name : {"", "Jump", "Up ", "Escape", "F13", "Keypad"}) {
        EXPECT_EQ(scan::code_named(name), std::nullopt) << '"' << name << '"';
    }
    // 0x54 and 0x55 lie in the gap between Delete (0x53) and Key102 (0x56), and 0x59 follows F12.
    // 0xC8 is Up with the break bit set, which the lookup must not strip.
    for (const std::uint8_t make : {0x00, 0x54, 0x55, 0x59, 0x7F, 0xC8, 0xFF}) {
        EXPECT_EQ(scan::name_of(make), "") << int{make};
    }
}

}  // namespace
}  // namespace zemvo
