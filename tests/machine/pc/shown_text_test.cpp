// SPDX-License-Identifier: GPL-2.0-or-later
// Text from outside as a message shows it: control characters written out, all else as it is.
#include "machine/pc/shown_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zemvo {
namespace {

TEST(ShownText, WritesOutControlCharactersAndKeepsEverythingElse) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"/home/ann/My Scores/\"best\" \\ 100%.bin", "/home/ann/My Scores/\"best\" \\ 100%.bin"},
        {"Zemvo \xE2\x86\x91 h\xC3\xB6he", "Zemvo \xE2\x86\x91 h\xC3\xB6he"},  // UTF-8 untouched
        {"two\nlines", "two\\x0alines"},
        {"\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},  // a terminal's clear and colour
        {"tab\there\rback", "tab\\x09here\\x0dback"},
        {"nul\0inside"s, "nul\\x00inside"},
        {"\x1f \x20 \x7e \x7f \x80", "\\x1f   ~ \\x7f \x80"},  // the edges of the range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.text), c.shown);
    }
}

}  // namespace
}  // namespace zemvo
