// SPDX-License-Identifier: GPL-2.0-or-later
#include "scores/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "flow/flow_world.hpp"
#include "machine/pc/scan_codes.hpp"
#include "scores/entry.hpp"

namespace zemvo {
namespace {

using testing::FlowWorld;
using testing::taps;

// A block with something different in every byte, the header included.
Block patterned_block() {
    Block block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The cast keeps the low eight bits. As 7 is odd, the values run through all 256 before
        // repeating, so byte 256 is 3 again like byte 0, but within any 256 bytes no two match and
        // a table read at the wrong offset shows up.
        block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return block;
}

void expect_builtin_table(const WorldState& s) {
    const std::array<std::uint16_t, 12> scores = {100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 2};
    EXPECT_EQ(s.hs_scores, scores);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(std::string(s.hs_names[i].begin(), s.hs_names[i].end()), "Tova") << "slot " << i;
    }
}

TEST(RecordBlock, OurOwnBlockIsTheHeaderAndTheBuiltInTable) {
    const Block block = default_record_block();
    // The text has 25 characters and the literal's closing zero is compared too, which makes 26
    // bytes. The scores therefore start at byte 26.
    EXPECT_EQ(std::memcmp(block.data(), "Zemvo High Scores - Wenlo", 26), 0);
    const std::uint8_t scores[24] = {100, 0, 90, 0, 80, 0, 70, 0, 60, 0, 50, 0,
                                     40,  0, 30, 0, 20, 0, 10, 0, 5,  0, 2,  0};
    EXPECT_EQ(std::memcmp(block.data() + 26, scores, 24), 0);
    for (std::size_t i = 0; i < 12; ++i) {
        // Twelve two-byte scores fill bytes 26 to 49, so names start at 50. Slot 11 begins at 50 +
        // 4 * 11 = 94 and ends at 97.
        EXPECT_EQ(std::memcmp(block.data() + 50 + 4 * i, "Tova", 4), 0) << "slot " << i;
    }
    FlowWorld t;  // a fresh world holds the built-in table before any read
    expect_builtin_table(t.state);
}

TEST(LoadHighScores, TakesAllTwelveSlotsFromTheBlockLowByteFirst) {
    FlowWorld t;
    Block block = patterned_block();
    block[26] = 0x34;  // slot 0: 0x1234
    block[27] = 0x12;
    block[48] = 0xFF;  // slot 11: 0xFFFF
    block[49] = 0xFF;
    // A name is four raw bytes: a zero in front does not end it, and 0xFF is taken as it stands.
    std::memcpy(block.data() + 50, "\0AB\xff", 4);
    t.store.stored = block;
    load_high_scores(t.world);
    EXPECT_EQ(t.state.hs_scores[0], 0x1234);
    EXPECT_EQ(t.state.hs_scores[11], 0xFFFF);
    // Slot 5 lies at 26 + 2 * 5 = 36. The pattern gives 255 there and 262 - 256 = 6 after it, so
    // the score is 0x06FF, or 1791.
    EXPECT_EQ(t.state.hs_scores[5], block[36] | block[37] << 8);
    EXPECT_EQ(t.state.hs_names[0], (std::array<std::uint8_t, 4>{0, 'A', 'B', 0xFF}));
    EXPECT_EQ(t.state.hs_names[11],
              (std::array<std::uint8_t, 4>{block[94], block[95], block[96], block[97]}));
    // The whole block is kept, not just the table, because a later save writes the bytes around
    // the table back from it.
    EXPECT_EQ(t.state.record_block, block);
    EXPECT_EQ(t.store.reads, 1);
}

TEST(LoadHighScores, RetriesAFailedReadABoundedNumberOfTimes) {
    struct Case {
        int failing_reads;
        bool has_block;
        bool read;
    };
    const Case cases[] = {
        {0, false, false},                       // no record at all
        {record_read_attempts - 1, true, true},  // the last attempt succeeds
        {record_read_attempts, true, false},     // one failure too many
    };
    for (const Case& c : cases) {
        FlowWorld t;
        t.store.failing_reads = c.failing_reads;
        if (c.has_block) {
            t.store.stored = patterned_block();
        }
        load_high_scores(t.world);
        const std::string what = std::to_string(c.failing_reads) + " failing reads";
        if (c.read) {
            EXPECT_EQ(t.state.record_block, patterned_block()) << what;
            // The failed reads plus the one that succeeds: loading stops at the first good read.
            EXPECT_EQ(t.store.reads, c.failing_reads + 1) << what;
        } else {
            // Whatever the failed reads left in the buffer, the block is our own.
            EXPECT_EQ(t.state.record_block, default_record_block()) << what;
            expect_builtin_table(t.state);
            // An absent record uses up the attempts just as failing reads do; loading does not
            // tell the two apart.
            EXPECT_EQ(t.store.reads, record_read_attempts) << what;
        }
    }
    // With a single attempt the middle case would have no failing read, and the loop above would
    // pass without a retry ever happening.
    EXPECT_GE(record_read_attempts, 2) << "a failed read is tried again";
}

TEST(SaveHighScores, WritesBackEveryByteOutsideTheTableAsRead) {
    FlowWorld t;
    const Block original = patterned_block();
    t.store.stored = original;
    load_high_scores(t.world);
    // A score above all: every slot of the top ten moves, slot 10 changes, slot 11 stays.
    t.state.score = 65535;
    // The keys are scheduled before the entry starts, since it takes them while it runs.
    // Neighbouring pattern bytes differ, so no stored score is 0xFFFF and the new one goes into
    // slot 0.
    t.after(100, taps({scan::a, scan::b, scan::c, scan::d, scan::esc}));
    ASSERT_TRUE(t.finishes(enter_high_score));
    ASSERT_EQ(t.store.writes.size(), 1U);
    const Block& written = t.store.writes[0];
    for (std::size_t i = 0; i < 26; ++i) {
        EXPECT_EQ(written[i], original[i]) << "header byte " << i;
    }
    // The table ends at 26 + 24 + 48 = 98; from there on the block must be what was read, not
    // zeros or our own default.
    for (std::size_t i = 98; i < 512; ++i) {
        ASSERT_EQ(written[i], original[i]) << "byte " << i;
    }
    EXPECT_EQ(written[26], 0xFF);
    EXPECT_EQ(written[27], 0xFF);
    EXPECT_EQ(std::memcmp(written.data() + 50, "ABCD", 4), 0);
    // Slot 11: the score at 48 and the name at 94, exactly as read.
    EXPECT_EQ(std::memcmp(written.data() + 48, original.data() + 48, 2), 0);
    EXPECT_EQ(std::memcmp(written.data() + 94, original.data() + 94, 4), 0);
    // Slot 10 holds what slot 9 held.
    EXPECT_EQ(std::memcmp(written.data() + 46, original.data() + 44, 2), 0);
    // Names move down by four bytes, from 50 + 4 * 9 = 86 to 90. What slot 10 held before is
    // dropped.
    EXPECT_EQ(std::memcmp(written.data() + 90, original.data() + 86, 4), 0);
}

TEST(SaveHighScores, AFailedWriteKeepsTheTableAndTheNextSaveWritesItAgain) {
    FlowWorld t;
    t.store.writes_fail = true;
    t.state.hs_scores[0] = 4321;
    save_high_scores(t.world);
    EXPECT_EQ(t.state.hs_scores[0], 4321);
    t.store.writes_fail = false;
    t.state.hs_scores[1] = 1234;
    save_high_scores(t.world);
    // The store lists the failed write as well, so two saves give two entries: a save tries its
    // write once, and index 1 is the second save.
    ASSERT_EQ(t.store.writes.size(), 2U);
    EXPECT_EQ(t.store.writes[1][26] | t.store.writes[1][27] << 8, 4321);
    EXPECT_EQ(t.store.writes[1][28] | t.store.writes[1][29] << 8, 1234);
    // A save also puts the table into the block held in memory, so that block and the written one
    // agree.
    EXPECT_EQ(t.state.record_block, t.store.writes[1]);
}

}  // namespace
}  // namespace zemvo
