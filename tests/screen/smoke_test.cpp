// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "screen/random.hpp"

namespace zemvo {
namespace {

// Each draw moves on state kept in the world, so the values hold only in this order.
TEST(Random, SequenceFromInitialState) {
    testing::TestWorld t;
    EXPECT_EQ(random_next(t.world), 0x948C);
    EXPECT_EQ(random_next(t.world), 0xC7D5);
    EXPECT_EQ(random_next(t.world), 0x6E76);
}

}  // namespace
}  // namespace zemvo
