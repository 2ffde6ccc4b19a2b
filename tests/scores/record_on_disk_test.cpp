// SPDX-License-Identifier: GPL-2.0-or-later
// Whole games on a record file that misbehaves -- a full disk at a save, a save that cannot be
// made, a file of the wrong size: no entry is lost from the table, and the game goes on.
#include <gtest/gtest.h>

#include <sstream>

#include "flow/startup.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/file_store.hpp"
#include "machine/stores/file_store_faults.hpp"
#include "scores/record.hpp"
#include "screen/world.hpp"

namespace zemvo::testing {
namespace {

// Holds Space down from the start, so the player fires every tick and scores, and answers
// every prompt with the key "1", twice a second of game time: it leaves the title, picks
// one player, starts each life, and types a name of four 1s and confirms it. The player
// never moves, so his lives end by themselves.
class OneKeyPlayer final : public FrontEnd {
public:
    void clock_advanced(Machine& machine) override {
        if (!fire_held_) {
            machine.deliver_scan_byte(0x39);
            fire_held_ = true;
        }
        while (machine.clock() >= next_key_clock_) {
            machine.deliver_scan_byte(0x02);
            machine.deliver_scan_byte(0x82);
            next_key_clock_ += 50000;
        }
    }

private:
    bool fire_held_ = false;
    std::uint64_t next_key_clock_ = 70000;
};

// Plays games on the record at `path`, its system calls going through `calls`, until
// `saves_wanted` saves have been made or the clock runs out. Keeps, for each save, the block
// it wrote, whether that worked, and what the file held right after.
class Games final : public BlockStore {
public:
    Games(const std::string& path, FaultyCalls& calls, std::size_t saves_wanted)
        : path_(path), calls_(calls), file_store_(path, calls), saves_wanted_(saves_wanted) {}

    struct Save {
        Block block;
        bool ok;
        std::optional<std::vector<std::uint8_t>> file_after;
    };
    std::vector<Save> saves;
    // Put the fault back before every save, so that each one meets it afresh.
    bool fault_every_save = false;

    void play(std::uint64_t until_clock) {
        machine_.set_stop_clock(until_clock);
        try {
            run_game(world_);
        } catch (const RunStopped&) {
        }
    }
    const WorldState& state() const { return world_.state; }

    bool read_block(Block& block) override { return file_store_.read_block(block); }
    bool write_block(const Block& block) override {
        if (fault_every_save) {
            calls_.steps.clear();
        }
        const bool ok = file_store_.write_block(block);
        saves.push_back({block, ok, read_file(path_)});
        if (saves.size() >= saves_wanted_) {
            machine_.request_stop();
        }
        return ok;
    }

private:
    std::string path_;
    FaultyCalls& calls_;
    FileBlockStore file_store_;
    std::size_t saves_wanted_;
    OneKeyPlayer keys_;
    Machine machine_{keys_, *this};
    World world_{machine_};
};

// Enough for several games of a player who stands still.
constexpr std::uint64_t game_clock_limit = 400'000'000;

const std::array<std::uint8_t, 4> typed_name{'1', '1', '1', '1'};

std::size_t entries_named(const WorldState& state, const std::array<std::uint8_t, 4>& name) {
    return static_cast<std::size_t>(
        std::count(state.hs_names.begin(), state.hs_names.begin() + 10, name));
}

// An all-zero record makes any score good enough for the table: every game ends with a name
// entered and a save.
TEST(FileStoreGames, TheDiskFullAtASaveLosesNothingAndTheNextSaveWritesIt) {
    TempFolder folder;
    const std::string path = folder.file("scores");
    write_file(path, Block{});
    FaultyCalls calls;
    calls.fail_call("write", 0, ENOSPC);  // the first save's data does not fit
    Games games(path, calls, 2);
    games.play(game_clock_limit);

    ASSERT_EQ(games.saves.size(), 2U) << "the game did not go on to a second save";
    const auto& first = games.saves[0];
    const auto& second = games.saves[1];
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.file_after, bytes_of(Block{}));
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.file_after, bytes_of(second.block));
    // The first game's entry was kept in memory and reached the file with the second save.
    WorldState table;
    take_table(table, second.block);
    EXPECT_EQ(entries_named(table, typed_name), 2U);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
}

TEST(FileStoreGames, ASaveThatCannotBeMadeLeavesTheEntriesOnTheTable) {
    const struct {
        const char* what;
        bool path_is_folder;
        const char* failing_call;
        int error;
    } cases[] = {
        {"the record path is a folder", true, "", 0},
        {"the folder refuses a new file", false, "mkstemp", EACCES},
        {"the disk is full", false, "write", ENOSPC},
        {"the flush fails", false, "fsync", EIO},
        {"the rename fails", false, "rename", EXDEV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.file("scores");
        if (c.path_is_folder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        } else {
            write_file(path, Block{});
        }
        FaultyCalls calls;
        if (c.failing_call[0] != '\0') {
            calls.fail_call(c.failing_call, 0, c.error);
        }
        Games games(path, calls, 2);
        games.fault_every_save = true;
        games.play(game_clock_limit);

        ASSERT_EQ(games.saves.size(), 2U) << "the game did not go on after a failed save";
        for (const auto& save : games.saves) {
            EXPECT_FALSE(save.ok);
        }
        if (c.path_is_folder) {
            EXPECT_TRUE(fs::is_directory(path));
        } else {
            EXPECT_EQ(read_file(path), bytes_of(Block{}));
        }
        EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
        // The title shows what the saves could not keep, until the program ends.
        EXPECT_EQ(entries_named(games.state(), typed_name), 2U);
    }
}

// A record that has shrunk or grown since the last run is no record: the game starts from
// the built-in table and leaves the file alone until its first save replaces it whole.
TEST(FileStoreGames, ARecordOfTheWrongSizeGivesTheDefaultsAndIsReplacedWhole) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{511}, std::size_t{513}}) {
        SCOPED_TRACE("a record of " + std::to_string(size) + " bytes");
        TempFolder folder;
        const std::string path = folder.file("scores");
        std::vector<std::uint8_t> bytes(size, 0);  // all-zero: its table would take any score
        write_file(path, bytes);
        FaultyCalls calls;
        Games games(path, calls, 1);
        games.play(game_clock_limit);

        ASSERT_EQ(games.saves.size(), 1U);
        const Block& saved = games.saves[0].block;
        EXPECT_TRUE(games.saves[0].ok);
        EXPECT_EQ(read_file(path), bytes_of(saved));
        // Built on the defaults: the header of our own, and default entries below the new.
        EXPECT_TRUE(std::equal(record_header.begin(), record_header.end(), saved.begin()));
        WorldState table;
        take_table(table, saved);
        EXPECT_EQ(entries_named(table, typed_name), 1U);
        EXPECT_EQ(entries_named(table, default_name), 9U);
    }
}

}  // namespace
}  // namespace zemvo::testing
