// SPDX-License-Identifier: GPL-2.0-or-later
// Headless runs from the command line: the dump, the stop clock, options and input files.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"
#include "json_reader.hpp"
#include "run_binary.hpp"
#include "scores/record.hpp"
#include "scratch_folder.hpp"

namespace zemvo {
namespace {

namespace fs = std::filesystem;
using testing::JsonReader;
using testing::JsonValue;

// Plays the game without a display from a list of command-line arguments and checks the exit
// status, the two output streams and the files left behind. Arguments go either to the built
// program through run_binary or through parse_options and run_headless in this process through
// run_here, and both ways end in an Outcome. After a good run the JSON dump is parsed and its page
// text unpacked into a Page, so that single cells and world fields can be compared. Refused runs
// must end with status 2 and one line of error text. Tests that need files make their own TempDir,
// so none relies on another's leftovers.
const std::string data_dir = std::string(ZEMVO_TEST_DATA) + "/app";

using TempDir = testing::ScratchFolder;

using testing::file_text;
using testing::Outcome;
using testing::run_binary;

// The same run in this process, through the same options parser.
Outcome run_here(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    // parse_options is evaluated while the call is being made, so anything it throws leaves
    // run_here without an Outcome. The cases with bad options go through run_binary instead, where
    // the program turns them into a status and a message.
    outcome.status = run_headless(parse_options(arguments), out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// Takes two digits at a time, so "0e5b" becomes 14 and 91. An empty string gives no bytes, and an
// odd last digit is dropped. Both letter cases are read alike, which is why the case of the dump's
// digits is checked separately with lowercase_hex.
std::vector<std::uint8_t> hex_bytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A text page as the dump gives it: 25 rows of 40 cells, each cell a character byte followed by
// its attribute byte. A row therefore takes 80 bytes and the page 2000. Neither method checks its
// arguments or the size of bytes, so a test should confirm the length of the dump's text before
// relying on cells.
struct Page {
    std::vector<std::uint8_t> bytes;
    std::string row(int r) const {
        std::string text;
        for (int c = 0; c < 40; ++c) {
            text += static_cast<char>(bytes[static_cast<std::size_t>(r * 80 + c * 2)]);
        }
        return text;
    }
    // The attribute is the odd byte of the cell: row 9, column 4 is at 9 * 80 + 4 * 2 + 1 = 729.
    std::uint8_t attr(int r, int c) const {
        return bytes[static_cast<std::size_t>(r * 80 + c * 2 + 1)];
    }
};

Page page_of(const JsonValue& dump) { return Page{hex_bytes(dump["page"].text)}; }

// An empty string passes too, so callers check the length as well.
bool lowercase_hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Padded with spaces to the full 40 columns, because it is compared with a whole row.
const std::string banner_row = "Wenlo Presents  Z E M V O               ";

// Stopping at exactly 65536 shows the world before start-up has changed it. A stop one unit later
// already finds the status line on the page, as FirstStatusLineAfterStartUp shows.
TEST(HeadlessCli, BannerAndTheInitialStateAtTheEndOfTheBannerWait) {
    const Outcome run = run_binary({"--headless", "--until", "65536", "--dump", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const JsonValue dump = JsonReader::parse(run.out);

    EXPECT_EQ(dump["clock"].number, 65536);
    // 2000 bytes at two digits each. This has to end the test when it fails, since the loops below
    // index the page without bounds checks.
    ASSERT_EQ(dump["page"].text.size(), 4000U);
    EXPECT_TRUE(lowercase_hex(dump["page"].text));
    const Page page = page_of(dump);
    EXPECT_EQ(banner_row.size(), 40U);
    EXPECT_EQ(page.row(0), banner_row);
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 40; ++c) {
            EXPECT_EQ(page.attr(r, c), 0x02) << r << "," << c;
            if (r > 0) {
                // An assertion rather than an expectation, so a page full of wrong text reports
                // its first bad cell and not a thousand.
                ASSERT_EQ(page.row(r)[static_cast<std::size_t>(c)], ' ') << r << "," << c;
            }
        }
    }
    EXPECT_EQ(dump["cursor"]["row"].number, 0);
    EXPECT_EQ(dump["cursor"]["column"].number, 0);
    EXPECT_EQ(dump["beeps"].number, 0);
    EXPECT_TRUE(dump["queue"].items.empty());

    const JsonValue& world = dump["world"];
    // Every field of the world state under its own name, arrays with their sizes.
    struct Field {
        const char* name;
        std::size_t items;  // 0: a plain number
    };
    const Field fields[] = {
        {"curtain_depth", 38},
        {"held_keys", 5},
        {"score", 0},
        {"high_score", 0},
        {"mould_count", 0},
        {"auto_fire", 0},
        {"rng_state", 0},
        {"direction_deltas", 8},
        {"facing_glyphs", 4},
        {"spark_positions", 8},
        {"heart_pos", 0},
        {"player_pos", 0},
        {"club_pos", 0},
        {"shot_pos", 0},
        {"smiley_pos", 0},
        {"club_step", 0},
        {"shot_step", 0},
        {"facing", 0},
        {"status_template", 28},
        {"lives", 0},
        {"bonus_threshold", 0},
        {"heart_active", 0},
        {"smiley_active", 0},
        {"player_dead", 0},
        {"number_text", 8},
        {"powers_of_ten", 5},
        {"hs_scores", 12},
        {"hs_names", 12},
        {"current_player", 0},
        {"last_player", 0},
        {"saved_scores", 2},
        {"saved_thresholds", 2},
        {"saved_lives", 2},
    };
    for (const Field& f : fields) {
        // Ends the test at a missing name, before the field is looked up and its kind and size are
        // compared.
        ASSERT_TRUE(world.has(f.name)) << f.name;
        const JsonValue& v = world[f.name];
        if (f.items == 0) {
            EXPECT_EQ(v.kind, JsonValue::Kind::number) << f.name;
            // Nothing has run yet but the banner: every counter is at its start.
            if (std::string(f.name) != "rng_state") {
                // rng_state is left out because it starts at a value other than zero, checked on
                // its own below.
                EXPECT_EQ(v.number, 0) << f.name;
            }
        } else {
            EXPECT_EQ(v.kind, JsonValue::Kind::array) << f.name;
            EXPECT_EQ(v.items.size(), f.items) << f.name;
        }
    }
    EXPECT_EQ(world["rng_state"].number, 0x0E5B);
    // Byte offsets within the page, where a row is 80 bytes and a cell 2: up, right, down, left,
    // then the diagonals up-left, up-right, down-left and down-right.
    EXPECT_EQ(world["direction_deltas"].numbers(),
              (std::vector<std::int64_t>{-80, 2, 80, -2, -82, -78, 78, 82}));
    // The arrow characters of the PC character set in the order up, right, down, left, matching
    // the first four direction deltas. The two tables have to keep the same order.
    EXPECT_EQ(world["facing_glyphs"].numbers(),
              (std::vector<std::int64_t>{0x18, 0x1A, 0x19, 0x1B}));
    EXPECT_EQ(world["powers_of_ten"].numbers(),
              (std::vector<std::int64_t>{1, 10, 100, 1000, 10000}));
    // Seven spaces and a closing zero byte.
    EXPECT_EQ(world["number_text"].numbers(),
              (std::vector<std::int64_t>{32, 32, 32, 32, 32, 32, 32, 0}));
    std::string status;
    for (const auto byte : world["status_template"].numbers()) {
        status += static_cast<char>(byte);
    }
    // The text is 27 characters long and the zero byte is appended separately to make the 28 of
    // the field. Written inside a plain literal, the zero would end the string and be lost from
    // the comparison.
    EXPECT_EQ(status, std::string("00000  0  Zemvo  High-00000", 27) + '\0');
    for (const JsonValue& name : world["hs_names"].items) {
        EXPECT_EQ(name.numbers(), (std::vector<std::int64_t>{'T', 'o', 'v', 'a'}));
    }
    EXPECT_EQ(world["hs_scores"].numbers(),
              (std::vector<std::int64_t>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 2}));
    // Before the start-up read: the header, the built-in table, zeros from byte 98 on.
    const std::string& block = world["record_block"].text;
    // 512 bytes at two digits each. The length must hold before the substr below, which throws
    // when its start lies past the end.
    ASSERT_EQ(block.size(), 1024U);
    EXPECT_TRUE(lowercase_hex(block));
    const auto expected_block = default_record_block();
    EXPECT_EQ(hex_bytes(block),
              std::vector<std::uint8_t>(expected_block.begin(), expected_block.end()));
    // Two digits to a byte, so byte 98 starts at digit 196.
    EXPECT_EQ(block.substr(196), std::string(1024 - 196, '0'));
}

TEST(HeadlessRun, FirstStatusLineAfterStartUp) {
    // The clock moves in steps and the run ends at the first step that reaches the limit, so
    // asking for 65537 gives a final clock of 65552.
    const Outcome run = run_here({"--headless", "--until", "65537", "--dump", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    const JsonValue dump = JsonReader::parse(run.out);
    // The first advance past the banner is the title's first empty look at the queue.
    EXPECT_EQ(dump["clock"].number, 65536 + 16);
    const Page page = page_of(dump);
    // The status template's text moved one column in, with its single 0 now showing the 1 that the
    // lives field holds.
    EXPECT_EQ(page.row(0), " 00000  1  Zemvo  High-00000     00000  ");
    EXPECT_EQ(dump["world"]["lives"].number, 1);
    EXPECT_EQ(dump["world"]["bonus_threshold"].number, 5000);
    EXPECT_EQ(dump["world"]["high_score"].number, 0);
}

TEST(HeadlessRun, DumpToAFileIsTheDumpOnStandardOutput) {
    TempDir dir;
    const std::string path = dir.path("out.json");
    const std::string input = data_dir + "/start_game_named.txt";
    const Outcome to_file =
        run_here({"--headless", "--until", "80000", "--input", input, "--dump", path});
    // The options are joined with an equals sign here and given as separate arguments above, so
    // equal dumps also show that both spellings are read alike.
    const Outcome to_stdout =
        run_here({"--headless", "--until=80000", "--input=" + input, "--dump", "-"});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    // With a file named for the dump, standard output has to stay empty.
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(file_text(path), to_stdout.out);
}

// Named keys, comments and blank lines give the very same game as the bare scan bytes.
TEST(HeadlessRun, NamedKeysPlayLikeTheirScanBytes) {
    const auto run = [](const std::string& file) {
        return run_here(
            {"--headless", "--until", "90000", "--input", data_dir + "/" + file, "--dump", "-"});
    };
    const Outcome named = run("start_game_named.txt");
    const Outcome bytes = run("start_game_bytes.txt");
    // Both runs must have succeeded before they are compared, or two failures with the same empty
    // output would count as equal.
    ASSERT_EQ(named.status, 0) << named.err;
    ASSERT_EQ(bytes.status, 0) << bytes.err;
    EXPECT_EQ(named.out, bytes.out);

    // And the keys did start a game: the arrow walked up from the middle of the field.
    const JsonValue dump = JsonReader::parse(named.out);
    // The frame's top left corner and two pieces of its double line, in the PC character set.
    EXPECT_EQ(page_of(dump).row(1).substr(0, 3), "\xC9\xCD\xCD");
    // Positions are byte offsets, and 1000 is 12 * 80 + 40: row 12, column 20. A smaller value
    // that still leaves 40 when divided by 80 is higher up in the same column.
    EXPECT_LT(dump["world"]["player_pos"].number, 1000);
    EXPECT_EQ(dump["world"]["player_pos"].number % 80, 40);
    // No key may still count as held at the end, so the releases in the input were delivered as
    // well as the presses.
    EXPECT_EQ(dump["world"]["held_keys"].numbers(), (std::vector<std::int64_t>{0, 0, 0, 0, 0}));
}

// Writes upper-case digits, high half first, so 0xAB becomes "AB". The dump uses lower case, so
// the two are compared as bytes and not as text.
std::string block_hex(const std::array<std::uint8_t, 512>& block) {
    std::string hex;
    for (const auto b : block) {
        static constexpr char digits[] = "0123456789ABCDEF";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// A block line is the record the start-up read sees: the --scores file is neither read nor
// written.
TEST(HeadlessRun, BlockLineIsTheRecordAndNoFileIsTouched) {
    auto given = default_record_block();
    // Scores are stored low byte first: 39h then 30h is 3039h.
    given[record_table_offset] = 0x39;  // slot 0 scores 3039h, 12345
    given[record_table_offset + 1] = 0x30;
    // The last byte of the block, well past the score table, shows that all 512 bytes are carried
    // over and not just the scores.
    given[511] = 0xAB;
    auto in_file = default_record_block();
    // 0309h. This score differs from both expected top scores, so reading the file by mistake
    // would show in the dump.
    in_file[record_table_offset] = 0x09;  // 777
    in_file[record_table_offset + 1] = 0x03;
    const std::string file_bytes(in_file.begin(), in_file.end());

    struct Case {
        std::string line;
        std::array<std::uint8_t, 512> record;  // record_block after the start-up read
        std::int64_t top_score;
    };
    const Case cases[] = {
        {"block none", default_record_block(), 100},  // a failed read: the built-in table
        {"block " + block_hex(given), given, 12345},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The block line stands after a key timed at 65600, later than this run ends, and still
        // supplies the start-up read. Its place among the timed lines does not matter.
        const std::string input = dir.file("block.txt", "65600 39\n" + c.line + "\n");
        const std::string scores = dir.file("scores", file_bytes);
        const Outcome run = run_here({"--headless", "--until", "65537", "--input", input,
                                      "--scores", scores, "--dump", "-"});
        ASSERT_EQ(run.status, 0) << run.err;
        const JsonValue dump = JsonReader::parse(run.out);
        EXPECT_EQ(hex_bytes(dump["world"]["record_block"].text),
                  std::vector<std::uint8_t>(c.record.begin(), c.record.end()))
            << c.line.substr(0, 10);
        // Failure messages show only the first ten characters of the line, as a full block line
        // has over a thousand.
        EXPECT_EQ(dump["world"]["hs_scores"][0].number, c.top_score) << c.line.substr(0, 10);
        EXPECT_EQ(dump["world"]["high_score"].number, 0);  // never taken from the table
        // The file must be unchanged byte for byte, so a rewrite with the run's own record would
        // be noticed.
        EXPECT_EQ(file_text(scores), file_bytes);
    }
}

TEST(HeadlessCli, BadOptionsGiveOneLineNamingTheOption) {
    struct Case {
        std::vector<std::string> arguments;
        // The option the message must mention, which need not be one that was given: --headless
        // alone has to ask for --until.
        std::string named;
    };
    // These cover unknown options and stray words, missing, empty and malformed values, options
    // that need --headless given without it, and options that are refused together with it.
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--headless"}, "--until"},
        {{"--headless", "--until"}, "--until"},
        {{"--headless", "--until", "soon"}, "--until"},
        {{"--headless", "--until", "-5"}, "--until"},
        {{"--headless", "--until", ""}, "--until"},
        {{"--until", "5"}, "--until"},
        {{"--dump", "-"}, "--dump"},
        {{"--scores", ""}, "--scores"},
        {{"--headless", "--until", "5", "--input", ""}, "--input"},
        {{"--headless", "--until", "5", "--replay", "x"}, "--replay"},
        {{"--headless", "--tty", "--until", "5"}, "--tty"},
        {{"--headless=yes", "--until", "5"}, "--headless"},
        {{"--unit-us", "0"}, "--unit-us"},
        {{"--unit-us", "2.x"}, "--unit-us"},
        {{"--unit-us", "1.2345"}, "--unit-us"},
        {{"--unit-us", "fast"}, "--unit-us"},
        {{"--scale", "stretch"}, "--scale"},
        {{"--scale"}, "--scale"},
        {{"stray"}, "stray"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) {
            shown += " " + a;
        }
        const Outcome run = run_binary(c.arguments);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        // Needed before the next check: for empty text, find returns npos and size() - 1 wraps
        // round to the same value, so silence would pass as one line.
        ASSERT_FALSE(run.err.empty()) << shown;
        // The first newline being the last character means exactly one complete line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << shown << ": " << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << shown << ": " << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << shown << ": " << run.err;
    }
}

TEST(HeadlessCli, UnitMessageQuotesWhatWasGiven) {
    const Outcome run = run_binary({"--unit-us", "2.x"});
    EXPECT_NE(run.err.find("\"2.x\""), std::string::npos) << run.err;
}

TEST(HeadlessCli, HelpAndVersion) {
    const Outcome help = run_binary({"--help"});
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can only match at the start, so a result of 0 means that
    // the text begins with this prefix.
    EXPECT_EQ(help.out.rfind("Usage: zemvo", 0), 0U);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    EXPECT_NE(help.out.find("--until"), std::string::npos);
    const Outcome version = run_binary({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zemvo ", 0), 0U);
    EXPECT_EQ(version.err, "");
}

// A malformed input file: FILE:LINE and what is wrong, exit status 2, and nothing runs: no
// dump, no sound file.
TEST(HeadlessCli, MalformedInputStopsBeforeAnythingRuns) {
    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"a time with no bytes", "65600 39\n70000\n", 2},
        {"a lower time", "70000 39\n\n# late\n65600 b9\n", 4},
        {"a bad hex byte", "65600 3G\n", 1},
        {"a second block line", "block none\n65600 39\nblock none\n", 3},
        {"a bad block argument", "65600 39\nblock 1234\n", 2},
        {"an unknown key", "65600 tap Fire\n", 1},
        {"a line too long", "65600 39\n65700" + std::string(5000, ' ') + "39\n", 2},
        {"a line of NUL bytes", std::string(100000, '\0'), 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string input = dir.file("keys.txt", c.text);
        const std::string dump = dir.path("dump.json");
        const std::string wav = dir.path("sound.wav");
        // The stop time lies after all the times in these inputs, so the run cannot end early and
        // miss the bad line. Both outputs are asked for so that their absence afterwards means
        // something.
        const Outcome run = run_binary(
            {"--headless", "--until", "100000", "--input", input, "--dump", dump, "--wav", wav});
        EXPECT_EQ(run.status, 2) << c.what;
        const std::string prefix = "zemvo: " + input + ":" + std::to_string(c.line) + ": ";
        EXPECT_EQ(run.err.rfind(prefix, 0), 0U) << c.what << ": " << run.err;
        // Longer than the prefix and a newline together, so at least one character says what is
        // wrong.
        EXPECT_GT(run.err.size(), prefix.size() + 1) << c.what;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << ": " << run.err;
        EXPECT_FALSE(fs::exists(dump)) << c.what;
        EXPECT_FALSE(fs::exists(wav)) << c.what;
    }
}

// A file the run writes may be no other file it uses: the recording, the record or another
// output would be lost. Refused before anything is opened, every file left as it was.
TEST(HeadlessRun, AnOutputOverAnotherFileIsRefused) {
    struct Case {
        std::vector<std::string> arguments;  // FILE stands for the one file, OTHER for its twin
        // The option the message must blame; in each of these pairs it is the second one given.
        std::string named;
    };
    const Case cases[] = {
        {{"--input", "FILE", "--dump", "OTHER"}, "--dump"},
        {{"--input", "FILE", "--wav", "OTHER"}, "--wav"},
        {{"--scores", "FILE", "--dump", "OTHER"}, "--dump"},
        {{"--scores", "FILE", "--wav", "OTHER"}, "--wav"},
        {{"--input", "FILE", "--scores", "OTHER"}, "--scores"},
        {{"--dump", "FILE", "--wav", "OTHER"}, "--wav"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string contents = "65600 tap Space\n";
        const std::string file = dir.file("keys.txt", contents);
        // The folder must really exist, or the path through it and back up would not lead to the
        // file.
        fs::create_directories(dir.path("sub"));
        // The twin is the same file by another way of writing its name.
        const std::string twin = dir.path("sub") + "/../keys.txt";
        std::vector<std::string> arguments{"--headless", "--until", "70000"};
        std::string shown;
        for (const std::string& a : c.arguments) {
            // The placeholders are filled in here because each case gets a new folder, whose paths
            // are not known when the table is written. Everything else passes through unchanged.
            arguments.push_back(a == "FILE" ? file : a == "OTHER" ? twin : a);
            shown += " " + a;
        }
        const Outcome run = run_here(arguments);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.err.rfind("zemvo: " + c.named + ": ", 0), 0U) << shown << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << shown;
        // Opening the file for writing would have emptied it, so intact contents show that the
        // refusal came first.
        EXPECT_EQ(file_text(file), contents) << shown;
    }
    // Outputs of their own are fine, and a dump on standard output meets no file.
    TempDir dir;
    const std::string input = dir.file("keys.txt", "65600 tap Space\n");
    // Neither out.wav nor scores exists yet, so the check for clashing files must also accept
    // names with no file behind them.
    EXPECT_EQ(run_here({"--headless", "--until", "70000", "--input", input, "--dump", "-", "--wav",
                        dir.path("out.wav"), "--scores", dir.path("scores")})
                  .status,
              0);
}

// The same for an interactive session's recording: it may not go over the file it replays or
// over the record.
TEST(HeadlessRun, ARecordingOverTheReplayOrTheRecordIsRefused) {
    TempDir dir;
    const std::string replay = dir.file("keys.txt", "65600 tap Space\n");
    const std::string scores = dir.file("scores", std::string(512, 'x'));
    const struct {
        std::vector<std::string> arguments;
        // The file that the recording would have overwritten.
        std::string kept;
    } cases[] = {
        {{"--scores", scores, "--replay", replay, "--record", replay}, replay},
        {{"--scores", scores, "--record", scores}, scores},
    };
    for (const auto& c : cases) {
        const std::string before = file_text(c.kept);
        // Both keep these values if building the session throws nothing, so a missing refusal
        // fails the checks below. The refusal has to come from the constructor, as the session is
        // never run.
        int status = 0;
        std::string message;
        try {
            Session session(parse_options(c.arguments), SessionKind::interactive);
        } catch (const SessionError& error) {
            status = error.status();
            message = error.what();
        }
        EXPECT_EQ(status, 2);
        EXPECT_EQ(message.rfind("zemvo: --record: ", 0), 0U) << message;
        EXPECT_EQ(file_text(c.kept), before);
    }
}

TEST(HeadlessCli, MissingInputFileIsBadInput) {
    TempDir dir;
    const std::string input = dir.path("absent.txt");
    const Outcome run = run_binary({"--headless", "--until", "100000", "--input", input});
    EXPECT_EQ(run.status, 2);
    // The name is followed directly by the message, with no line number, unlike the errors for a
    // malformed line.
    EXPECT_EQ(run.err.rfind("zemvo: " + input + ": ", 0), 0U) << run.err;
}

}  // namespace
}  // namespace zemvo
