// SPDX-License-Identifier: GPL-2.0-or-later
// The check hash is a published format: every recording kept anywhere carries it. One fixed
// world, every field of it set apart from the others, hashes to the number written here; a
// field left out, moved or hashed at another width, or another FNV prime or offset basis,
// gives another number. (The kept recordings under tests/data/recordings pin it on real
// games too.)
#include "recording/state_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capture/dump.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/memory_store.hpp"
#include "screen/world.hpp"

namespace zemvo {
namespace {

class Idle final : public FrontEnd {
public:
    void clock_advanced(Machine&) override {}
};

// Each field of the world a value of its own, so that no two of them could trade places
// unseen; signed fields negative, wide ones with both bytes set.
void fill(World& world) {
    Machine& machine = world.machine;
    machine.delay(123457);
    for (CellOffset cell = 0; cell < page_bytes; cell += 2) {
        world.page.set_cell(cell, static_cast<std::uint16_t>(0x1F00 + cell * 7));
    }
    machine.set_cursor_position(17, 33);
    KeyQueue& queue = machine.key_queue();
    for (std::uint16_t key : {0x1E61, 0x3920, 0x4800}) {
        queue.at(queue.tail) = key;
        queue.tail = next_queue_slot(queue.tail);
    }
    WorldState& s = world.state;
    for (std::size_t i = 0; i < s.curtain_depth.size(); ++i) {
        s.curtain_depth[i] = static_cast<std::uint16_t>(0x0100 * i + 3);
    }
    s.held_keys = {1, 0, 1, 1, 0};
    s.score = 0x1234;
    s.high_score = 0x2345;
    s.mould_count = 0x0345;
    s.auto_fire = 1;
    s.rng_state = 0xBEEF;
    for (std::size_t i = 0; i < s.spark_positions.size(); ++i) {
        s.spark_positions[i] = cell_at(3 + static_cast<int>(i), 5);
    }
    s.heart_pos = cell_at(4, 9);
    s.player_pos = cell_at(12, 20);
    s.club_pos = cell_at(12, 22);
    s.shot_pos = cell_at(8, 20);
    s.smiley_pos = cell_at(20, 30);
    s.club_step = -2;
    s.shot_step = -80;
    s.facing = 3;
    s.lives = 7;
    s.bonus_threshold = 0x4E20;
    s.heart_active = 1;
    s.smiley_active = 2;
    s.player_dead = 1;
    s.number_text = {'0', '1', '2', '3', '4', ' ', ' ', 0};
    for (std::size_t i = 0; i < hs_slots; ++i) {
        s.hs_scores[i] = static_cast<std::uint16_t>(60000 - 1111 * i);
        s.hs_names[i] = {static_cast<std::uint8_t>('A' + i), 'B', 'C',
                         static_cast<std::uint8_t>(i)};
    }
    s.current_player = 1;
    s.last_player = 1;
    s.saved_scores = {0x0102, 0x0304};
    s.saved_thresholds = {0x0506, 0x0708};
    s.saved_lives = {4, 5};
    for (std::size_t i = 0; i < s.record_block.size(); ++i) {
        s.record_block[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
}

TEST(StateHash, OfOneFixedWorldIsTheNumberRecordingsCarry) {
    Idle idle;
    NoBlockStore store;
    Machine machine(idle, store);
    World world(machine);
    fill(world);
    EXPECT_EQ(state_hash(world), 0x447B59E005B045F0ULL) << std::hex << state_hash(world);
    // The world's fields as the dump names them, so that a change of the number above is
    // read against what the world held.
    EXPECT_NE(dump_json(world).find("\"club_step\":-2,\"shot_step\":-80,"), std::string::npos);
}

TEST(StateHash, OfTheWorldAtItsStartBeforeAnyClock) {
    Idle idle;
    NoBlockStore store;
    Machine machine(idle, store);
    const World world(machine);
    EXPECT_EQ(state_hash(world), 0x891286969E798D45ULL) << std::hex << state_hash(world);
}

}  // namespace
}  // namespace zemvo
