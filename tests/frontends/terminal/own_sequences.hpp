// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal front end may write: its own escape sequences and printable text, so that
// nothing from the game's page or from outside acts on the terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zemvo::testing {

// Every ESC of the output starts a well-formed CSI sequence or sets the title (OSC 2, ended by
// ST); apart from those, the output holds printable characters only: no C0 byte, no DEL, no
// C1 code point.
inline ::testing::AssertionResult only_own_sequences(const std::string& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte == 0x1B && out.compare(i, 4, "\x1b]2;") == 0) {
            const std::size_t end = out.find("\x1b\\", i + 4);
            if (end == std::string::npos) {
                return ::testing::AssertionFailure() << "unfinished title at " << i;
            }
            i = end + 1;
        } else if (byte == 0x1B) {
            if (i + 1 >= out.size() || out[i + 1] != '[') {
                return ::testing::AssertionFailure() << "ESC not starting a CSI at " << i;
            }
            // Parameter bytes, then intermediate bytes, then the final byte.
            std::size_t j = i + 2;
            while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x30 &&
                   static_cast<unsigned char>(out[j]) <= 0x3F) {
                ++j;
            }
            while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
                   static_cast<unsigned char>(out[j]) <= 0x2F) {
                ++j;
            }
            if (j >= out.size() || out[j] < 0x40 || out[j] > 0x7E) {
                return ::testing::AssertionFailure() << "unfinished CSI at " << i;
            }
            i = j;
        } else if (byte < 0x20 || byte == 0x7F) {
            return ::testing::AssertionFailure() << "control byte " << int{byte} << " at " << i;
        } else if (byte == 0xC2 && i + 1 < out.size() &&
                   static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(out[i + 1]) <= 0x9F) {
            return ::testing::AssertionFailure() << "C1 control at " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zemvo::testing
