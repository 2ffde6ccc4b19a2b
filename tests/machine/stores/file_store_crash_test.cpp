// SPDX-License-Identifier: GPL-2.0-or-later
// A save cut short at every one of its steps, by a failing call or by a kill, and games that
// meet a record they cannot read or write: the record is always the old block or the new
// one, and the game goes on.
#include <gtest/gtest.h>

#include <sstream>

#include "file_store_faults.hpp"
#include "flow/startup.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/file_store.hpp"
#include "scores/record.hpp"
#include "screen/world.hpp"

namespace zemvo::testing {
namespace {

const Block old_block = patterned_block(10);
const Block new_block = patterned_block(20);

// A block goes out in pieces of this many bytes, so that a save can be cut inside its data.
constexpr std::size_t piece_bytes = 100;

// The calls of one clean save, in order, with the place of the rename among them: before it
// the record is the old one, after it the new one.
struct SaveSteps {
    std::vector<std::string> names;
    std::size_t rename_step = 0;
};

SaveSteps clean_save_steps(bool with_old_record) {
    TempFolder folder;
    const std::string path = folder.file("scores");
    if (with_old_record) {
        write_file(path, old_block);
    }
    FaultyCalls calls;
    calls.write_piece_bytes = piece_bytes;
    if (!FileBlockStore(path, calls).write_block(new_block)) {
        throw std::runtime_error("a clean save failed");
    }
    SaveSteps steps{calls.steps, 0};
    steps.rename_step = static_cast<std::size_t>(
        std::find(steps.names.begin(), steps.names.end(), "rename") - steps.names.begin());
    return steps;
}

// What each call reports when it fails: a full disk for the calls that put data on it
// (some file systems report it only at the flush or the close), a refusal for the rest.
int error_for(const std::string& call) {
    if (call == "write" || call == "fsync" || call == "close") {
        return ENOSPC;
    }
    return call == "rename" ? EXDEV : EACCES;
}

bool is_leftover_temp(const std::string& name) {
    return name.rfind(".scores.", 0) == 0 && name.size() == std::string(".scores.XXXXXX").size();
}

TEST(FileStoreCrash, AFailureAtEveryStepLeavesTheOldRecordOrTheNew) {
    for (const bool with_old : {true, false}) {
        const SaveSteps steps = clean_save_steps(with_old);
        ASSERT_LT(steps.rename_step, steps.names.size());
        ASSERT_GE(std::count(steps.names.begin(), steps.names.end(), "write"), 6)
            << "the block should go out in pieces";
        for (std::size_t k = 0; k < steps.names.size(); ++k) {
            const std::string& call = steps.names[k];
            SCOPED_TRACE((with_old ? "over a record, " : "no record yet, ") + std::string("step ") +
                         std::to_string(k) + ": " + call);
            TempFolder folder;
            const std::string path = folder.file("scores");
            if (with_old) {
                write_file(path, old_block);
            }
            FaultyCalls calls;
            calls.write_piece_bytes = piece_bytes;
            calls.fail_at(k, error_for(call));
            const bool saved = FileBlockStore(path, calls).write_block(new_block);

            // Past the rename only the flush of the folder is left, and the new record
            // stands whether or not that works.
            EXPECT_EQ(saved, k > steps.rename_step);
            if (saved) {
                EXPECT_EQ(read_file(path), bytes_of(new_block));
                EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
            } else if (with_old) {
                EXPECT_EQ(read_file(path), bytes_of(old_block));
                EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
            } else {
                EXPECT_EQ(folder.names(), std::vector<std::string>{});
            }
        }
    }
}

// The issue this guards against is the kill, the power cut: nothing gets to clean up. The
// save runs in a child that is killed just before each of its calls in turn; a leftover
// temporary file is harmless, a torn record is not.
TEST(FileStoreCrash, AKillAtEveryStepLeavesTheOldRecordOrTheNew) {
    for (const bool with_old : {true, false}) {
        const SaveSteps steps = clean_save_steps(with_old);
        for (std::size_t k = 0; k <= steps.names.size(); ++k) {
            SCOPED_TRACE((with_old ? "over a record, " : "no record yet, ") +
                         std::string("killed before step ") + std::to_string(k) + ": " +
                         (k < steps.names.size() ? steps.names[k] : "(after the save)"));
            TempFolder folder;
            const std::string path = folder.file("scores");
            if (with_old) {
                write_file(path, old_block);
            }
            const ChildEnd end = run_in_child([&] {
                FaultyCalls calls;
                calls.write_piece_bytes = piece_bytes;
                calls.kill_at(k);
                return FileBlockStore(path, calls).write_block(new_block) ? 0 : 1;
            });
            if (k < steps.names.size()) {
                ASSERT_EQ(end.signal, SIGKILL);
            } else {
                ASSERT_TRUE(end.exited && end.code == 0);
            }

            const bool renamed = k > steps.rename_step;
            Block block{};
            const bool readable = FileBlockStore(path).read_block(block);
            if (renamed) {
                ASSERT_TRUE(readable);
                EXPECT_EQ(block, new_block);
            } else if (with_old) {
                ASSERT_TRUE(readable);
                EXPECT_EQ(block, old_block);
            } else {
                EXPECT_FALSE(fs::exists(path));
            }
            for (const std::string& name : folder.names()) {
                EXPECT_TRUE(name == "scores" || is_leftover_temp(name)) << name;
            }
            // The next save goes through whatever the kill left behind.
            ASSERT_TRUE(FileBlockStore(path).write_block(patterned_block(30)));
            EXPECT_EQ(read_file(path), bytes_of(patterned_block(30)));
        }
    }
}

TEST(FileStoreCrash, AnInterruptedWriteIsNotAFailure) {
    TempFolder folder;
    const std::string path = folder.file("scores");
    write_file(path, old_block);
    FaultyCalls calls;
    calls.write_piece_bytes = piece_bytes;
    calls.fail_call("write", 2, EINTR);
    EXPECT_TRUE(FileBlockStore(path, calls).write_block(new_block));
    EXPECT_EQ(read_file(path), bytes_of(new_block));
}

// A write that takes no bytes and reports no error (a device gone strange) would be tried for
// ever; it fails the save instead.
TEST(FileStoreCrash, AWriteThatTakesNothingFailsTheSave) {
    class Stuck final : public FileCalls {
    public:
        ssize_t write(int, const void*, size_t) override { return 0; }
    };
    TempFolder folder;
    const std::string path = folder.file("scores");
    write_file(path, old_block);
    Stuck calls;
    EXPECT_FALSE(FileBlockStore(path, calls).write_block(new_block));
    EXPECT_EQ(read_file(path), bytes_of(old_block));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
}

// ---- Whole games on a record that misbehaves.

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
