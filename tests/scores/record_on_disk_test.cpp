// SPDX-License-Identifier: GPL-2.0-or-later
// Whole games on a record file that misbehaves -- a full disk at a save, a save that cannot be
// made, a file of the wrong size, a file that is no record at all: no entry is lost from the
// table, no file that is not a record is overwritten, and the game goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <random>
#include <sstream>

#include "app/options.hpp"
#include "app/session.hpp"
#include "flow/startup.hpp"
#include "json_reader.hpp"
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

// A file of any size but the record's is no record: the game starts from the built-in table,
// and its saves fail as on a write-protected disk, the file kept byte for byte and the entries
// kept on the title until the program ends. An empty file is a record not yet written: the
// first save fills it.
TEST(FileStoreGames, AFileOfAnotherSizeGivesTheDefaultsAndIsKept) {
    const struct {
        std::size_t size;
        bool replaced;
    } cases[] = {{0, true}, {1, false}, {511, false}, {513, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("a file of " + std::to_string(c.size) + (c.size == 1 ? " byte" : " bytes"));
        TempFolder folder;
        const std::string path = folder.file("scores");
        std::vector<std::uint8_t> bytes(c.size, 0);  // all-zero: its table would take any score
        write_file(path, bytes);
        FaultyCalls calls;
        Games games(path, calls, 2);
        games.play(game_clock_limit);

        ASSERT_EQ(games.saves.size(), 2U) << "the game did not go on to a second save";
        for (const auto& save : games.saves) {
            EXPECT_EQ(save.ok, c.replaced);
        }
        EXPECT_EQ(read_file(path), c.replaced ? bytes_of(games.saves[1].block) : bytes);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
        // Built on the defaults: the header of our own, and default entries below the new.
        const Block& first = games.saves[0].block;
        EXPECT_TRUE(std::equal(record_header.begin(), record_header.end(), first.begin()));
        WorldState table;
        take_table(table, first);
        EXPECT_EQ(entries_named(table, typed_name), 1U);
        EXPECT_EQ(entries_named(table, default_name), 9U);
        EXPECT_EQ(entries_named(games.state(), typed_name), 2U);
    }
}

// Standard error, caught for as long as this lives: where the session builder tells the player
// about the record before the game starts.
class CaughtStandardError {
public:
    CaughtStandardError() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~CaughtStandardError() { std::cerr.rdbuf(old_); }
    CaughtStandardError(const CaughtStandardError&) = delete;
    CaughtStandardError& operator=(const CaughtStandardError&) = delete;
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

Block block_of_hex(const std::string& hex) {
    Block block{};
    for (std::size_t i = 0; i < block.size() && 2 * i + 1 < hex.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return block;
}

// Whole headless games with --scores naming each kind of file, every game ending in the name
// ZEMV typed and saved. A record -- no file yet, an empty file, any 512 bytes, or a link to an
// empty or a 512-byte file -- gets the new block, a link staying a link. Any other file is the
// player's for some other use: it is left byte for byte as it was, as is a link to it or a
// link that leads nowhere; the save fails as on a write-protected disk, the player is told
// once, at the start, and the game goes on to its end.
TEST(FileStoreGames, OnlyARecordIsReplacedAndAnyOtherFileIsKeptWithOneWarning) {
    std::mt19937 random(512);
    std::vector<std::uint8_t> noise(100000);
    for (std::uint8_t& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    const auto first = [&noise](std::size_t size) {
        return std::vector<std::uint8_t>(noise.begin(), noise.begin() + static_cast<long>(size));
    };
    // A record that any score gets into, its table all zeros; what follows the table is
    // anything at all, the game never looking at it.
    std::vector<std::uint8_t> zero_table = first(512);
    std::fill(zero_table.begin(), zero_table.begin() + 100, 0);
    const std::vector<std::uint8_t> list{'-', ' ', 'r', 'o', 'p', 'e', '\n'};
    const auto link = [](const std::string& to, const std::string& at) {
        ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
    };
    struct Case {
        const char* what;
        std::function<void(const TempFolder&, const std::string& record)> make;
        const char* saved_to;  // the file the save writes; nullptr: the record's file is kept
        const char* told;      // a part of the one line of warning
    };
    const Case cases[] = {
        {"100000 random bytes", [&](auto&, auto& record) { write_file(record, noise); }, nullptr,
         "/notes.bin\" is 100000 bytes, not a 512-byte record: it will not be "
         "overwritten, and scores will not be saved"},
        {"one byte", [&](auto&, auto& record) { write_file(record, first(1)); }, nullptr,
         "\" is 1 byte, not"},
        {"511 bytes", [&](auto&, auto& record) { write_file(record, first(511)); }, nullptr,
         "\" is 511 bytes, not"},
        {"513 bytes", [&](auto&, auto& record) { write_file(record, first(513)); }, nullptr,
         "\" is 513 bytes, not"},
        {"a link to a text file",
         [&](auto& folder, auto& record) {
             write_file(folder.file("list.txt"), list);
             link("list.txt", record);
         },
         nullptr, "/notes.bin\" leads to \"/"},
        {"a link that leads nowhere", [&](auto&, auto& record) { link("gone.bin", record); },
         nullptr, "/notes.bin\" is a symbolic link to \"gone.bin\", which leads nowhere"},
        {"no file yet", [](auto&, auto&) {}, "notes.bin", nullptr},
        {"an empty file", [&](auto&, auto& record) { write_file(record, first(0)); }, "notes.bin",
         nullptr},
        {"512 bytes", [&](auto&, auto& record) { write_file(record, zero_table); }, "notes.bin",
         nullptr},
        {"a link to an empty file",
         [&](auto& folder, auto& record) {
             ASSERT_EQ(::mkdir(folder.file("kept").c_str(), 0755), 0);
             write_file(folder.file("kept/scores"), first(0));
             link("kept/scores", record);
         },
         "kept/scores", nullptr},
        {"a link to 512 bytes",
         [&](auto& folder, auto& record) {
             write_file(folder.file("scores"), zero_table);
             link(folder.file("scores"), record);
         },
         "scores", nullptr},
    };
    const std::string game = std::string(ZEMVO_TEST_DATA) + "/flow/one_player_game.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string record = folder.file("notes.bin");
        c.make(folder, record);
        const FolderLook before = look_at(folder.path());

        std::ostringstream out;
        std::ostringstream err;
        std::string told;
        int status = -1;
        {
            const CaughtStandardError caught;
            status = run_headless(parse_options({"--headless", "--until", "40000000", "--input",
                                                 game, "--scores", record, "--dump", "-"}),
                                  out, err);
            told = caught.text();
        }
        ASSERT_EQ(status, exit_done) << err.str();
        EXPECT_EQ(err.str(), "");
        // The block the game saved, with the name in it.
        const Block saved =
            block_of_hex(JsonReader::parse(out.str())["world"]["record_block"].text);
        WorldState table;
        take_table(table, saved);
        ASSERT_GE(entries_named(table, {'Z', 'E', 'M', 'V'}), 1U) << "the game made no save";

        FolderLook expected = before;
        if (c.saved_to != nullptr) {
            expected[c.saved_to] = as_file(bytes_of(saved));
            EXPECT_EQ(told, "");
        } else {
            EXPECT_EQ(told.rfind("zemvo: \"" + record + "\"", 0), 0U) << told;
            EXPECT_EQ(told.find('\n'), told.size() - 1) << told;
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
            // Nothing was read: the game started from the built-in table.
            EXPECT_EQ(entries_named(table, default_name), 9U);
        }
        EXPECT_EQ(changes(expected, look_at(folder.path())), "");
    }
}

}  // namespace
}  // namespace zemvo::testing
