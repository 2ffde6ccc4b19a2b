// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker as samples: the clock of delay units mapped to sample positions.
#include "machine/pc/speaker_wave.hpp"

#include <gtest/gtest.h>

namespace zemvo {
namespace {

TEST(Speaker, ClockToSample) {
    EXPECT_EQ(sample_at_clock(250, 25000, 48000), 300U);  // a beep at 25 us a unit
    EXPECT_EQ(sample_at_clock(65536, 25000, 48000), 78643U);
    EXPECT_EQ(sample_at_clock(1, 25000, 48000), 1U);  // 1.2 samples, rounded down
    // No overflow over very long runs: a year of units.
    EXPECT_EQ(sample_at_clock(1261440000000ULL, 25000, 48000), 1513728000000ULL);
}

}  // namespace
}  // namespace zemvo
