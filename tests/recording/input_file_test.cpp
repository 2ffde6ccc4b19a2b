// SPDX-License-Identifier: GPL-2.0-or-later
// Input files: timed scan bytes, named keys, the block line, and the message of a bad line.
#include "recording/input_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zemvo {
namespace {

// What parse() gathers from one text: the entries in file order, and the block directive as it
// stands once the reader has reached the end.
struct Parsed {
    std::vector<InputEntry> entries;
    BlockDirective directive;
};

// Reads the whole text under the fixed name "keys.txt", which is why the expected messages below
// begin with it. An InputError passes through to the caller, and no partial result comes back.
Parsed parse(const std::string& text) {
    std::istringstream in(text);
    InputReader reader(in, "keys.txt");
    Parsed parsed;
    InputEntry entry;
    while (reader.next(entry)) {
        parsed.entries.push_back(entry);
    }
    parsed.directive = reader.directive();
    return parsed;
}

// Runs parse() only for its exception and drops what it returns. A text that is accepted gives
// "(no error)", so a malformed line let through shows up as a plain mismatch of messages.
// Exceptions of other types escape and fail the test.
std::string error_of(const std::string& text) {
    try {
        parse(text);
    } catch (const InputError& error) {
        return error.what();
    }
    return "(no error)";
}

using Bytes = std::vector<std::uint8_t>;

TEST(InputFile, TimedBytesCommentsBlankLinesAndNamedKeys) {
    const Parsed p = parse(
        "# a game\n"
        "\n"
        "   \t\n"
        "65600 39 b9   # fire once\n"
        "65600 C8\r\n"
        "70000 press Up left\n"
        "70000 release up\n"
        "80000 tap F10\n"
        "90000 tap 1 Space\n");
    // Nine lines, three of them without input (comment, empty, only whitespace), leave six
    // entries. The loop below indexes entries by the size of expected, so a wrong count has to
    // stop the test here.
    ASSERT_EQ(p.entries.size(), 6U);
    // A press gives the codes in the order the keys are named, a release gives them with bit 7
    // set, and a tap gives both for each key before the next: Up is 48, released C8; "tap 1 Space"
    // is 02 82 39 B9. Lines that share a time stay separate entries.
    const std::vector<std::pair<std::uint64_t, Bytes>> expected{
        {65600, {0x39, 0xB9}}, {65600, {0xC8}},       {70000, {0x48, 0x4B}},
        {70000, {0xC8}},       {80000, {0x44, 0xC4}}, {90000, {0x02, 0x82, 0x39, 0xB9}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(p.entries[i].time, expected[i].first) << i;
        EXPECT_EQ(p.entries[i].bytes, expected[i].second) << i;
    }
    EXPECT_FALSE(p.directive.present);
}

TEST(InputFile, BlockLine) {
    // present says that a block line was read, block whether it carried bytes; "none" sets the
    // first and leaves the second empty.
    EXPECT_TRUE(parse("block none\n").directive.present);
    EXPECT_FALSE(parse("block none\n").directive.block);

    // Either case of hex digit will do.
    Block block{};
    std::string digits;
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The cast keeps the low eight bits: index 36 gives 255, index 37 gives 262, stored as 6.
        // Neighbouring bytes always differ, so a block read one place off would not compare equal.
        block[i] = static_cast<std::uint8_t>(i * 7 + 3);
        static constexpr char lower[] = "0123456789abcdef";
        static constexpr char upper[] = "0123456789ABCDEF";
        const char* hex = i % 2 == 0 ? lower : upper;
        // High digit first: byte 1 is 10 and is written "0A", byte 36 is 255 and is written "ff".
        digits += hex[block[i] >> 4];
        digits += hex[block[i] & 15];
    }
    // The block line stands between two timed lines and has a comment after it. It must yield no
    // entry of its own and must not end the reading, hence two entries below.
    const Parsed p = parse("0 39\nblock " + digits + "  # the record\n5 b9\n");
    ASSERT_TRUE(p.directive.present);
    ASSERT_TRUE(p.directive.block);
    EXPECT_EQ(*p.directive.block, block);
    EXPECT_EQ(p.entries.size(), 2U);
}

const std::string recording = "# zemvo recording format 1\n";

TEST(InputFile, EachMalformedLineNamesFileAndLine) {
    // text is the complete input and message the complete what(), file name and line number
    // included; what only labels a failure.
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"time with no bytes", "10 39\n20\n", "keys.txt:2: a time with no bytes"},
        {"time with only a comment", "20 # later\n", "keys.txt:1: a time with no bytes"},
        {"decreasing time", "# x\n100 39\n100 b9\n99 39\n",
         "keys.txt:4: time 99 is lower than the time before it, 100"},
        {"bad hex byte", "10 3g\n", "keys.txt:1: not a scan byte (two hex digits): \"3g\""},
        {"one digit", "10 9\n", "keys.txt:1: not a scan byte (two hex digits): \"9\""},
        {"three digits", "10 390\n", "keys.txt:1: not a scan byte (two hex digits): \"390\""},
        {"a second block line", "block none\n\nblock none\n", "keys.txt:3: a second block line"},
        {"block argument", "block 00ff\n",
         "keys.txt:1: block wants none or 1024 hex digits, not \"00ff\""},
        {"block without argument", "block\n",
         "keys.txt:1: block wants none or 1024 hex digits, not \"\""},
        {"block with two arguments", "block none none\n",
         "keys.txt:1: block takes one argument: none or 1024 hex digits"},
        {"block of 1024 non-hex digits", "block " + std::string(1024, 'g') + "\n",
         "keys.txt:1: block wants none or 1024 hex digits, not \"" + std::string(40, 'g') +
             "...\""},
        {"not a time", "x1 39\n", "keys.txt:1: not a time (a decimal clock count): \"x1\""},
        {"negative time", "-5 39\n", "keys.txt:1: not a time (a decimal clock count): \"-5\""},
        {"huge time", "99999999999999999999 39\n",
         "keys.txt:1: time out of range: \"99999999999999999999\""},
        {"unknown key name", "5 press Jump\n", "keys.txt:1: no key is named \"Jump\""},
        {"press without keys", "5 tap\n", "keys.txt:1: tap names no key"},
        {"a newer recording", "# zemvo recording format 2\n10 39\n",
         "keys.txt:1: a recording of format 2, newer than this zemvo reads (1): a later zemvo "
         "replays it"},
        {"a format that is no number", "# zemvo recording format one\n",
         "keys.txt:1: a format line wants one number, not \"one\""},
        {"a check without its hash", recording + "10 39\n# check 20\n",
         "keys.txt:3: a check line wants a clock and 16 hex digits"},
        {"a check of 15 digits", recording + "# check 20 0123456789abcde\n",
         "keys.txt:2: a check line wants a clock and 16 hex digits"},
        {"a check before the key it follows", recording + "100 39\n# check 50 0123456789abcdef\n",
         "keys.txt:3: time 50 is lower than the time before it, 100"},
        {"a key after the end", recording + "# end 100\n200 39\n",
         "keys.txt:3: a timed line after the end line"},
        {"an end without a clock", recording + "# end soon\n",
         "keys.txt:2: an end line wants one clock, not \"soon\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(c.text), c.message) << c.what;
    }
}

// A recording's own lines: its header until the block line, its checks in order with the
// keys (when asked for), its end. In a plain file the same lines are comments.
TEST(InputFile, RecordingLinesAndThePlainFilesComments) {
    const std::string body =
        "# version 1.2\n"
        "# unit-us 12.5\n"
        "block none\n"
        "# front-end after the block: a comment\n"
        "100 39\n"
        "# check 200 00000000000000ff\n"
        "200 b9\n"
        "# check 300 FFFFFFFFFFFFFFFF\n"
        "# end 300\n"
        "# game 1 player 1 score 10\n";
    std::istringstream in(recording + body);
    InputReader reader(in, "game.rec");
    // Set before the first next(), so that check lines come out as entries among the keys: four
    // entries here, against two when the same body is read as a plain file.
    reader.take_checks(true);
    std::vector<InputEntry> entries;
    for (InputEntry entry; reader.next(entry);) {
        entries.push_back(entry);
    }
    ASSERT_EQ(entries.size(), 4U);
    EXPECT_FALSE(entries[0].check);
    EXPECT_EQ(entries[0].bytes, Bytes{0x39});
    EXPECT_TRUE(entries[1].check);
    EXPECT_EQ(entries[1].time, 200U);
    EXPECT_EQ(entries[1].hash, 0xFFU);
    EXPECT_EQ(entries[1].line, 7U);
    EXPECT_EQ(entries[2].bytes, Bytes{0xB9});
    EXPECT_EQ(entries[3].hash, ~std::uint64_t{0});
    const RecordingHeader& header = reader.header();
    EXPECT_EQ(header.format, 1);
    EXPECT_EQ(header.fields, (std::vector<std::pair<std::string, std::string>>{
                                 {"version", "1.2"}, {"unit-us", "12.5"}}));
    EXPECT_EQ(header.end_clock, 300U);

    // A header of endless comment lines: the first of each name, and no more than so many.
    std::string long_header = "# zemvo recording format 1\n# unit-us 25\n# unit-us 50\n";
    // With unit-us these make 1001 different names, so the size test below can hold only while
    // max_header_fields is no more than that.
    for (int i = 0; i < 1000; ++i) {
        long_header += "# field" + std::to_string(i) + " x\n";
    }
    std::istringstream long_in(long_header + "70000 39\n");
    InputReader long_reader(long_in, "long.rec");
    for (InputEntry entry; long_reader.next(entry);) {
    }
    EXPECT_EQ(long_reader.header().fields.size(), max_header_fields);
    ASSERT_NE(long_reader.header().field("unit-us"), nullptr);
    EXPECT_EQ(*long_reader.header().field("unit-us"), "25");

    // Without the format line: comments, all of them, even a check of a lower time.
    const Parsed plain = parse(body + "# check 5 nonsense\n");
    EXPECT_EQ(plain.entries.size(), 2U);
    std::istringstream again(body);
    InputReader plain_reader(again, "game.txt");
    for (InputEntry entry; plain_reader.next(entry);) {
    }
    EXPECT_EQ(plain_reader.header().format, 0);
    EXPECT_FALSE(plain_reader.header().end_clock);
}

// A file whose lines before the block line (or with none) are more than the schedule keeps
// is read again from its start: every line, once, whether it is on disk or in memory.
TEST(InputFile, AFileTooLongToKeepAheadIsReadWholeAgain) {
    std::string text;
    std::uint64_t time = 0;
    const std::size_t lines = max_read_ahead_entries * 3 + 17;
    for (std::size_t i = 0; i < lines; ++i) {
        // Steps run from 1 to 7 and start again, so times strictly rise: 1, 3, 6, 10, 15, 21, 28,
        // 29.
        time += 1 + i % 7;
        text += std::to_string(time) + " 39\n";
    }
    const auto path = std::filesystem::temp_directory_path() /
                      ("zemvo-long-" + std::to_string(::getpid()) + ".in");
    std::ofstream(path) << text;
    // The count shows a line lost or read twice, and the last time shows that reading stopped at
    // the true end.
    const auto take_all = [&](InputSchedule& schedule) {
        InputEntry entry;
        std::size_t taken = 0;
        std::uint64_t last = 0;
        while (schedule.take(entry)) {
            ++taken;
            last = entry.time;
        }
        EXPECT_EQ(taken, lines);
        EXPECT_EQ(last, time);
    };
    for (const auto reading :
         {InputSchedule::Reading::streamed, InputSchedule::Reading::checked_first}) {
        InputSchedule from_disk(path.string(), reading);
        take_all(from_disk);
    }
    InputSchedule in_memory(std::string_view(text), "memory");
    take_all(in_memory);
    std::filesystem::remove(path);
}

// A pipe is read once and its lines kept to be read again: a check taken from the kept lines
// names the line it has in the file, blank lines and comments counted.
TEST(InputFile, AChecksLineFromAPipeIsItsLineInTheFile) {
    const std::string text = recording +
                             "block none\n"
                             "\n"
                             "# a comment\n"
                             "100 39   # Space\n"
                             "\n"
                             "# check 200 00000000000000ff\n"
                             "# end 200\n";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The text is far smaller than a pipe's buffer, so this write finishes with nobody reading
    // yet. The write end is closed before the schedule opens the pipe, or its reader would never
    // see the end.
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    // The path names a descriptor of this process, so ends[0] has to stay open until the
    // constructor has opened it.
    InputSchedule schedule("/proc/self/fd/" + std::to_string(ends[0]),
                           InputSchedule::Reading::checked_first);
    ::close(ends[0]);
    InputEntry entry;
    std::vector<std::uint64_t> check_lines;
    while (schedule.take(entry)) {
        if (entry.check) {
            check_lines.push_back(entry.line);
        }
    }
    EXPECT_EQ(check_lines, std::vector<std::uint64_t>{7});
}

}  // namespace
}  // namespace zemvo
