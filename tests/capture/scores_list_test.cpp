// SPDX-License-Identifier: GPL-2.0-or-later
// --scores-list: the top ten as a table, names as the title shows them and never a control
// character on the terminal, the built-in table for a record that cannot be read.
#include "capture/scores_list.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"
#include "machine/stores/file_store.hpp"
#include "scores/record.hpp"
#include "scratch_folder.hpp"

// Checks the score listing at three levels: the text made from a record block, the listing
// function run in this process with its output caught in strings, and the built program run as a
// child. Test blocks start from the default record and have their first slots replaced, then go to
// scratch files as raw bytes. The expected output is mostly `scores_table` of that same block,
// whose exact layout one test pins down literally. The tests for the usual place change the
// process's environment and put it back at the end of a scope. The child gets this process's
// `environ`.
extern char** environ;

namespace zemvo {
namespace {

namespace fs = std::filesystem;

using Scratch = testing::ScratchFolder;

// Built from the iterator range, so the zero bytes of a block stay in the string instead of ending
// it.
std::string bytes_of(const Block& block) { return {block.begin(), block.end()}; }

// A file that cannot be opened reads as an empty string, so a comparison with a block's bytes then
// fails.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The code points of a UTF-8 text; a malformed sequence fails the test.
std::vector<std::uint32_t> code_points(const std::string& text) {
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // The lead byte tells how many bytes follow; 80h to BFh can only continue a sequence, so
        // as a lead it gives -1.
        const int extra = lead < 0x80 ? 0 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        if (extra < 0 || i + extra >= text.size()) {
            ADD_FAILURE() << "bad UTF-8 at byte " << i;
            return points;
        }
        // The lead's marker bits are masked off, then each following byte adds six bits. For ☺ (E2
        // 98 BA): 2, then 98h, then 263Ah.
        std::uint32_t point = extra == 0 ? lead : extra == 1 ? lead & 0x1FU : lead & 0x0FU;
        for (int k = 1; k <= extra; ++k) {
            point = (point << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3FU);
        }
        points.push_back(point);
        i += 1 + extra;
    }
    return points;
}

// A record block with the given scores and names in slots 0 up.
Block block_with(const std::vector<std::pair<std::uint16_t, std::array<std::uint8_t, 4>>>& slots) {
    // Slots not given keep the default table's entries, which is why later rows of a listing still
    // show Tova. The index is not checked, so `slots` must not outnumber the table's.
    Block block = default_record_block();
    WorldState state;
    take_table(state, block);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        state.hs_scores[i] = slots[i].first;
        state.hs_names[i] = slots[i].second;
    }
    put_table(state, block);
    return block;
}

TEST(ScoresList, NamesShowAsTheTitleShowsThem) {
    const struct {
        std::array<std::uint8_t, 4> name;
        const char* shown;
    } cases[] = {
        {{'T', 'o', 'v', 'a'}, "Tova"},
        {{'A', 0, 'B', 'C'}, "A   "},        // a 0 byte ends the name
        {{0, 'A', 'B', 'C'}, " ABC"},        // but the first character is always written
        {{0, 0, 0, 0}, "    "},              // an all-zero record
        {{0x01, 0x02, 0x1B, 0x7F}, "☺☻←⌂"},  // control codes as their pictures
        {{0xB1, 0xDB, 0x0F, 0x03}, "▒█☼♥"},  // the game's own glyphs
        {{0x80, 0xE1, 0xFB, 0xFF}, "Çß√ "},  // the upper half; FFh blank as on the PC
    };
    // The shown text is UTF-8, so four characters can be up to twelve bytes here; names that end
    // early are filled with blanks to four.
    for (const auto& c : cases) {
        EXPECT_EQ(name_as_shown(c.name), c.shown);
    }
}

TEST(ScoresList, NoByteOfANameReachesTheTerminalAsAControlCharacter) {
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        // The byte is tried both in first place and after an ordinary letter, since a 0 is written
        // as a blank in the first but ends the name in the second.
        for (const auto& name : {std::array<std::uint8_t, 4>{byte, byte, byte, byte},
                                 std::array<std::uint8_t, 4>{'x', byte, 'x', byte}}) {
            const auto points = code_points(name_as_shown(name));
            EXPECT_EQ(points.size(), 4U) << "code " << code;
            for (const std::uint32_t point : points) {
                // Refuses the controls below 20h, 7Fh, and 80h to 9Fh, which some terminals also
                // obey.
                EXPECT_FALSE(point < 0x20 || (point >= 0x7F && point < 0xA0))
                    << "code " << code << " gives U+" << std::hex << point;
            }
        }
    }
}

TEST(ScoresList, TheTableShowsSlotsZeroToNine) {
    Block block = block_with({{65535, {'B', 'e', 's', 't'}},
                              {5000, {'A', 0, 0, 0}},
                              {5000, {0x01, 'x', 'y', 'z'}},
                              {0, {0, 0, 0, 0}}});
    // Slots 10 and 11 are never shown.
    WorldState state;
    // Taken again from the block so that the four slots set above survive when the table is put
    // back.
    take_table(state, block);
    // 9999 is more than the 5000 in slot 1, so a listing that sorted all the slots would show it
    // and fail.
    state.hs_scores[10] = 9999;
    state.hs_names[10] = {'T', 'e', 'n', 'X'};
    state.hs_scores[11] = 8888;
    put_table(state, block);
    // The scores are right-aligned, with 65535, the largest 16-bit score, filling the column.
    // Blanks at a line's end are dropped: the padded "A   " ends at its letter, and the empty name
    // of row 4 leaves nothing after the 0.
    EXPECT_EQ(scores_table(block),
              " #  Score  Name\n"
              " 1  65535  Best\n"
              " 2   5000  A\n"
              " 3   5000  ☺xyz\n"
              " 4      0\n"
              " 5     60  Tova\n"
              " 6     50  Tova\n"
              " 7     40  Tova\n"
              " 8     30  Tova\n"
              " 9     20  Tova\n"
              "10     10  Tova\n");
}

// The list of the record at --scores, or at the usual place for an empty `scores`.
struct Listing {
    int status;
    std::string out;
    std::string err;
};
Listing list(const std::optional<std::string>& scores) {
    std::vector<std::string> arguments{"--scores-list"};
    if (scores) {
        arguments.insert(arguments.end(), {"--scores", *scores});
    }
    std::ostringstream out;
    std::ostringstream err;
    // `value_or` works out its argument even when --scores is given, so `default_scores_path` is
    // called on each listing.
    const int status = print_scores_list(
        parse_options(arguments).scores.value_or(default_scores_path()), out, err);
    return {status, out.str(), err.str()};
}

TEST(ScoresList, ARecordIsListedAndLeftUntouched) {
    Scratch scratch;
    const Block block = block_with({{1234, {'M', 'e', 'g', 'a'}}});
    const std::string path = scratch.file("scores", bytes_of(block));
    // The time is compared as well as the bytes, because a rewrite with the same content would
    // leave the bytes equal.
    const auto written = fs::last_write_time(path);
    const Listing listing = list(path);
    EXPECT_EQ(listing.status, exit_done);
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(listing.out, scores_table(block));
    EXPECT_EQ(read_file(path), bytes_of(block));
    EXPECT_EQ(fs::last_write_time(path), written);
}

TEST(ScoresList, ARecordThatCannotBeReadGivesTheBuiltInTableAndOneLineSayingSo) {
    Scratch scratch;
    fs::create_directories(scratch.path("folder"));
    // Building this array also creates the files it names. The short and long ones, of 511 and 513
    // bytes, miss a size of 512 by one byte each way.
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {scratch.path("missing"), "no record at \"" + scratch.path("missing") + "\" yet"},
        {scratch.file("short", std::string(511, 'x')), "cannot read the record"},
        {scratch.file("long", std::string(513, 'x')), "cannot read the record"},
        {scratch.path("folder"), "cannot read the record"},
        // An XDG_DATA_HOME that names a file: not "not yet", but never.
        {scratch.file("data-file", "x") + "/zemvo/scores",
         "no record can be at \"" + scratch.path("data-file") + "/zemvo/scores\": \"" +
             scratch.path("data-file") + "\" is a file"},
    };
    for (const auto& c : cases) {
        const Listing listing = list(c.path);
        EXPECT_EQ(listing.status, exit_done) << c.path;
        EXPECT_EQ(listing.out, scores_table(default_record_block())) << c.path;
        // `rfind` from position 0 can match only at the start, so this asks that the message begin
        // with the text.
        EXPECT_EQ(listing.err.rfind("zemvo: " + c.message, 0), 0U) << listing.err;
        EXPECT_EQ(std::count(listing.err.begin(), listing.err.end(), '\n'), 1) << listing.err;
        EXPECT_NE(listing.err.find("the built-in table"), std::string::npos) << listing.err;
    }
    EXPECT_FALSE(fs::exists(scratch.path("missing")));  // a look creates nothing
}

// Sets an environment variable for one scope (nullptr unsets it).
class Environment {
public:
    // The name is kept as a pointer and must outlive the object; string literals do. The old value
    // is copied before the change, since `setenv` may invalidate what `getenv` returned.
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~Environment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    // Empty when the variable was not set, which differs from set to an empty string: the first is
    // unset again, the second set to "".
    std::optional<std::string> old_;
};

TEST(ScoresList, WithoutScoresTheUsualPlaceIsListed) {
    Scratch scratch;
    fs::create_directories(scratch.path("data/zemvo"));
    const Block block = block_with({{777, {'H', 'o', 'm', 'e'}}});
    scratch.file("data/zemvo/scores", bytes_of(block));
    {
        // The temporary string lasts until the constructor is done, and `setenv` copies the value,
        // so nothing dangles.
        Environment data_home("XDG_DATA_HOME", scratch.path("data").c_str());
        const Listing listing = list(std::nullopt);
        EXPECT_EQ(listing.err, "");
        EXPECT_EQ(listing.out, scores_table(block));
    }
    {
        // With both variables gone no usual path can be made; the built-in table is still listed,
        // after a message that differs from the one for a missing record.
        Environment data_home("XDG_DATA_HOME", nullptr);
        Environment home("HOME", nullptr);
        const Listing listing = list(std::nullopt);
        EXPECT_EQ(listing.out, scores_table(default_record_block()));
        EXPECT_EQ(listing.err.rfind("zemvo: no place for a record", 0), 0U) << listing.err;
    }
}

TEST(ScoresList, OnlyScoresGoesWithIt) {
    EXPECT_TRUE(parse_options({"--scores-list"}).scores_list);
    EXPECT_EQ(parse_options({"--scores", "s", "--scores-list"}).scores, "s");
    EXPECT_TRUE(parse_options({"--scores-list", "--help"}).help);
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--scores-list", "--headless", "--until", "1"}, "--headless: not with --scores-list"},
        {{"--mute", "--scores-list"}, "--mute: not with --scores-list"},
        {{"--scores-list=yes"}, "--scores-list: takes no value"},
    };
    for (const auto& c : cases) {
        try {
            (void)parse_options(c.arguments);
            ADD_FAILURE() << "accepted " << c.arguments.front();
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// The program itself: `zemvo --scores-list --scores FILE` prints the table and exits 0.
TEST(ScoresList, TheProgramPrintsTheTable) {
    Scratch scratch;
    const Block block = block_with({{4321, {'C', 'l', 'i', '!'}}});
    const std::string record = scratch.file("scores", bytes_of(block));
    const std::string out_path = scratch.path("out.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output goes to a file, not a pipe, so the test can wait for the exit first
    // without the child blocking on a full pipe.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> arguments{ZEMVO_BINARY, "--scores-list", "--scores", record};
    // These pointers lead into the strings of `arguments`, which must not change or go away before
    // the spawn. The list must end in a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // An assertion, because after a failed spawn there would be no valid `pid` to wait for.
    // `posix_spawn` returns the error number itself, 0 for success.
    ASSERT_EQ(posix_spawn(&pid, ZEMVO_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status means something only for a child that ended by itself, not by a signal, so
    // this is settled first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(out_path), scores_table(block));
}

}  // namespace
}  // namespace zemvo
