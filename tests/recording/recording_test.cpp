// SPDX-License-Identifier: GPL-2.0-or-later
// Recordings: the recorded games made into recordings by a headless run's --record, their
// header, their checks and their end; `zemvo --check` and a headless replay of them, whole
// and damaged; and the same check as a library call, within its bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "recording/recording_check.hpp"
#include "run_binary.hpp"

namespace zemvo {
namespace {

using testing::file_text;
using testing::Outcome;
using testing::run_binary;
using testing::ScratchFolder;
using namespace std::string_literals;

const std::string games_folder = std::string(ZEMVO_TEST_DATA) + "/games/";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

bool starts(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

std::uint64_t check_clock(const std::string& line) {
    return std::stoull(line.substr(std::string("# check ").size()));
}

// A recorded game replayed headless to `until` with --record: the recording it makes.
std::string record(const ScratchFolder& dir, const std::string& game, std::uint64_t until,
                   const std::vector<std::string>& more = {}) {
    const std::string path = dir.path(game + ".rec");
    std::vector<std::string> arguments{
        "--headless", "--until", std::to_string(until), "--input", games_folder + game + ".txt",
        "--record",   path};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const Outcome run = run_binary(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return file_text(path);
}

// two_players: both players' names typed (ADAM and LISA), then the title.
constexpr std::uint64_t two_players_end = 20000000;

TEST(Recording, AHeadlessRunWritesTheFormatAndItsReplayPassesTheCheck) {
    ScratchFolder dir;
    const std::string text = record(dir, "two_players", two_players_end);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GT(lines.size(), 10U);
    EXPECT_EQ(lines[0], "# zemvo recording format 1");
    EXPECT_TRUE(starts(lines[1], "# version ")) << lines[1];
    EXPECT_EQ(lines[2], "# unit-us 25");
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("# started \\d{4}-\\d\\d-\\d\\dT"
                                                      "\\d\\d:\\d\\d:\\d\\dZ")))
        << lines[3];
    EXPECT_EQ(lines[4], "# front-end headless");
    EXPECT_EQ(lines[5],
              "# settings scale=fit mute=no font=built-in palette=pc blink=blink "
              "calm-flashing=no crt=no");

    // A check at the first advance of every 2^20 units, and one at the stop.
    std::vector<std::uint64_t> checks;
    for (const std::string& line : lines) {
        if (starts(line, "# check ")) {
            checks.push_back(check_clock(line));
        }
    }
    ASSERT_GE(checks.size(), 2U);
    for (std::size_t i = 0; i + 1 < checks.size(); ++i) {
        EXPECT_EQ(checks[i] >> 20, i + 1) << checks[i];
    }
    const std::uint64_t end = checks.back();
    EXPECT_GE(end, two_players_end);
    EXPECT_EQ(end >> 20, two_players_end >> 20);
    const std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"# end " + std::to_string(end),
                                              "# game 1 player 1 score 321 name 4144414d ADAM",
                                              "# game 1 player 2 score 339 name 4c495341 LISA"}));

    const Outcome check = run_binary({"--check", dir.path("two_players.rec")});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out,
              "game 1 player 1 score 321 name 4144414d ADAM\n"
              "game 1 player 2 score 339 name 4c495341 LISA\n"
              "verified to clock " +
                  std::to_string(end) + ": " + std::to_string(checks.size()) + " checks matched\n");
    EXPECT_EQ(check.err, "");

    // The recording replays as the file it was made from: the same dump at its end.
    const auto dump = [&](const std::string& input) {
        return run_binary(
            {"--headless", "--until", std::to_string(end), "--input", input, "--dump", "-"});
    };
    const Outcome from_recording = dump(dir.path("two_players.rec"));
    EXPECT_EQ(from_recording.status, 0) << from_recording.err;
    EXPECT_EQ(from_recording.out, dump(games_folder + "two_players.txt").out);
}

// Where a damaged recording is first told: the first check line at or after the damage.
struct Damage {
    const char* what;
    // Changes the lines; returns the index of the first line the damage can show in.
    std::size_t (*apply)(std::vector<std::string>& lines);
};

// The key line that follows the n-th check line.
std::size_t key_line_after_check(const std::vector<std::string>& lines, int n) {
    int seen = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        seen += starts(lines[i], "# check ") ? 1 : 0;
        if (seen == n && !lines[i].empty() && lines[i][0] != '#') {
            return i;
        }
    }
    return lines.size();
}

const Damage damages[] = {
    {"a scan byte changed: Up for Right",
     [](std::vector<std::string>& lines) {
         // The scripted player turns Up where he turned Right, and goes elsewhere.
         for (std::size_t i = key_line_after_check(lines, 6); i < lines.size(); ++i) {
             if (const auto at = lines[i].find(" 4d");
                 at != std::string::npos && lines[i][0] != '#') {
                 lines[i].replace(at, 3, " 48");
                 return i;
             }
         }
         return lines.size();
     }},
    {"key lines cut out",
     [](std::vector<std::string>& lines) {
         const std::size_t at = key_line_after_check(lines, 10);
         lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
                     lines.begin() + static_cast<std::ptrdiff_t>(at) + 3);
         return at;
     }},
    {"a check line's hash altered",
     [](std::vector<std::string>& lines) {
         int seen = 0;
         for (std::size_t i = 0; i < lines.size(); ++i) {
             if (starts(lines[i], "# check ") && ++seen == 12) {
                 char& digit = lines[i].back();
                 digit = digit == '0' ? '1' : '0';
                 return i;
             }
         }
         return lines.size();
     }},
    {"a check line's clock altered",
     [](std::vector<std::string>& lines) {
         int seen = 0;
         for (std::size_t i = 0; i < lines.size(); ++i) {
             if (starts(lines[i], "# check ") && ++seen == 3) {
                 const std::uint64_t clock = check_clock(lines[i]);
                 lines[i] =
                     "# check " + std::to_string(clock + 1) + lines[i].substr(lines[i].rfind(' '));
                 return i;
             }
         }
         return lines.size();
     }},
};

TEST(Recording, DamageIsToldAtTheFirstCheckItReachesByTheCheckAndByAReplay) {
    ScratchFolder dir;
    // bonuses: a scripted player's whole game, keys all the way.
    const std::vector<std::string> whole = lines_of(record(dir, "bonuses", 20621000));
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::vector<std::string> lines = whole;
        const std::size_t from = damage.apply(lines);
        ASSERT_LT(from, lines.size());
        std::size_t told = from;
        while (told < lines.size() && !starts(lines[told], "# check ")) {
            ++told;
        }
        ASSERT_LT(told, lines.size());
        const std::string path = dir.file("damaged.rec", text_of(lines));
        const std::string where = path + ":" + std::to_string(told + 1) + ": ";
        const std::uint64_t clock = check_clock(lines[told]);

        const Outcome check = run_binary({"--check", path});
        EXPECT_EQ(check.status, 1);
        EXPECT_EQ(check.err.rfind("zemvo: " + where, 0), 0U) << check.err;
        EXPECT_NE(check.err.find("clock " + std::to_string(clock)), std::string::npos) << check.err;
        EXPECT_EQ(check.err.find('\n'), check.err.size() - 1) << check.err;
        EXPECT_EQ(check.out, "");  // no result of a game that did not pass its check

        const Outcome replay =
            run_binary({"--headless", "--until", "30000000", "--input", path, "--dump", "-"});
        EXPECT_EQ(replay.status, 1);
        EXPECT_EQ(replay.err, check.err);
        // It stopped there (or at the first moment past it, when it had none at that clock).
        ASSERT_EQ(replay.out.rfind("{\"clock\":", 0), 0U) << replay.out.substr(0, 40);
        const std::uint64_t stopped = std::stoull(replay.out.substr(9));
        EXPECT_GE(stopped, clock);
        EXPECT_LT(stopped, clock + 2000);  // no tick is longer
    }
}

TEST(Recording, ABadRecordingIsRefusedWithItsFileAndLine) {
    ScratchFolder dir;
    const std::vector<std::string> whole = lines_of(record(dir, "short_life", 1200000));
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string message;
    };
    std::vector<std::string> newer = whole;
    newer[0] = "# zemvo recording format 2";
    std::vector<std::string> cut(whole.begin(), whole.end() - 3);  // no end line
    std::vector<std::string> bad_check = whole;
    bad_check.insert(bad_check.begin() + 9, "# check 100 12345");
    const Case cases[] = {
        {"a newer format", newer,
         ":1: a recording of format 2, newer than this zemvo reads (1): a later zemvo replays it"},
        {"cut short", cut, ": the recording ends without its end line: it was cut short"},
        {"a malformed check line", bad_check, ":10: a check line wants a clock and 16 hex digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bad.rec", text_of(c.lines));
        const Outcome check = run_binary({"--check", path});
        EXPECT_EQ(check.status, 2);
        EXPECT_EQ(check.err, "zemvo: " + path + c.message + "\n");
        EXPECT_EQ(check.out, "");
    }
    // A replay refuses the newer format too, before anything runs; a recording cut short
    // replays as far as it goes.
    const std::string newer_path = dir.file("newer.rec", text_of(newer));
    const std::string dump = dir.path("dump.json");
    const Outcome replay =
        run_binary({"--headless", "--until", "100", "--input", newer_path, "--dump", dump});
    EXPECT_EQ(replay.status, 2);
    EXPECT_EQ(replay.err.rfind("zemvo: " + newer_path + ":1: a recording of format 2", 0), 0U)
        << replay.err;
    EXPECT_FALSE(std::filesystem::exists(dump));
    const std::string cut_path = dir.file("cut.rec", text_of(cut));
    EXPECT_EQ(run_binary({"--headless", "--until", "1200000", "--input", cut_path}).status, 0);
}

TEST(Recording, WhatTheFileClaimsOfItsGamesIsNeverTaken) {
    ScratchFolder dir;
    std::vector<std::string> lines = lines_of(record(dir, "two_players", two_players_end));
    lines[lines.size() - 2] = "# game 1 player 1 score 65535 name 5a5a5a5a ZZZZ";
    const Outcome check = run_binary({"--check", dir.file("claims.rec", text_of(lines))});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out.rfind("game 1 player 1 score 321 name 4144414d ADAM\n", 0), 0U)
        << check.out;
}

TEST(Recording, APlainInputFileChecksToItsLastKey) {
    const Outcome check = run_binary({"--check", games_folder + "two_games.txt"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out,
              "game 1 player 1 score 283 name 4a41434b JACK\n"
              "game 2 player 1 score 521 unfinished\n"
              "replayed to clock 21774011; no check lines to compare\n");
    const Outcome usage = run_binary({"--check", games_folder + "two_games.txt", "--mute"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "zemvo: --mute: not with --check (try zemvo --help)\n");
}

// Files that are no input file, or not a whole one: one message naming the file and the line,
// status 2, nothing on standard output, from --check and from a headless run alike.
TEST(Recording, AFileThatIsNoWholeInputFileIsToldByFileAndLine) {
    ScratchFolder dir;
    const std::string rec = "# zemvo recording format 1\nblock none\n65600 39\n";
    const struct {
        const char* what;
        std::string text;
        std::string message;  // after "zemvo: PATH"
        bool headless_too = true;
    } cases[] = {
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "block none\n65600 39\n",
         ":1: the file begins with a UTF-8 byte-order mark: an input file is plain text without "
         "one"},
        {"line ends of carriage returns alone", "block none\r65600 39\r",
         ":1: a carriage return ends a line without a line feed: each line must end in a line "
         "feed"},
        {"a NUL byte", "block none\n65600 39\n70000\0 b9\n"s,
         ":3: a control character (byte 0): not a text file"},
        {"a NUL byte in a comment", "block none\n# \0\n"s,
         ":2: a control character (byte 0): not a text file"},
        {"a plain file cut in its last line", "block none\n65600 39\n70000 b",
         ":3: the file ends in the middle of this line, cut short: not a scan byte (two hex "
         "digits): \"b\""},
        {"a recording cut in its end line", rec + "# end 7",
         ":4: the recording ends in the middle of this line: it was cut short"},
        {"a recording cut in a key line that reads whole", rec + "70000 b9",
         ":4: the recording ends in the middle of this line: it was cut short"},
        {"an empty file", "", ": no keys and no block line: not a recording", false},
        {"comments alone", "# keys to come\n\n", ": no keys and no block line: not a recording",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bad.in", c.text);
        const Outcome check = run_binary({"--check", path});
        EXPECT_EQ(check.status, 2);
        EXPECT_EQ(check.err, "zemvo: " + path + c.message + "\n");
        EXPECT_EQ(check.out, "");
        if (c.headless_too) {
            const Outcome run = run_binary({"--headless", "--until", "100000", "--input", path});
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, check.err);
        }
    }
    const std::string folder = dir.path("folder.rec");
    std::filesystem::create_directory(folder);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check", folder},
          std::vector<std::string>{"--headless", "--until", "100", "--input", folder}}) {
        const Outcome run = run_binary(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "zemvo: " + folder + ": a folder, not a file\n");
    }
    // Told before anything is sent (the port is one nothing answers on).
    const Outcome submit = run_binary({"--submit", "http://127.0.0.1:9/", folder});
    EXPECT_EQ(submit.status, 2);
    EXPECT_EQ(submit.err, "zemvo: --submit: \"" + folder + "\": a folder, not a file\n");
}

// --check keeps the score server's bounds, or those it is given: an end line past the clock
// bound is refused at once (not replayed for ages), the processor time is bounded, and
// nothing is said of the games of a file not checked to its end.
TEST(Recording, TheCheckKeepsItsBounds) {
    ScratchFolder dir;
    const std::string far =
        dir.file("far.rec",
                 "# zemvo recording format 1\nblock none\n65600 39\n# end 18446744073709551615\n");
    const Outcome refused = run_binary({"--check", far});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "zemvo: " + far +
                               ": runs past clock 10000000000, the bound of a check "
                               "(--max-clock): not checked to its end\n");
    EXPECT_EQ(refused.out, "");

    const std::string game = games_folder + "two_games.txt";
    // Its last key comes at 21774000: a bound there is enough, one below it is not.
    const Outcome short_bound = run_binary({"--check", game, "--max-clock", "21773999"});
    EXPECT_EQ(short_bound.status, 2);
    EXPECT_NE(short_bound.err.find("runs past clock 21773999"), std::string::npos)
        << short_bound.err;
    EXPECT_EQ(short_bound.out, "");
    EXPECT_EQ(run_binary({"--check", game, "--max-clock", "21774000"}).status, 0);

    // Idle for 10^10 units: far more than a second of processor time.
    const std::string idle = dir.file("idle.in", "block none\n10000000000 39\n");
    const Outcome slow = run_binary({"--check", idle, "--max-cpu-seconds", "1"});
    EXPECT_EQ(slow.status, 1);
    EXPECT_EQ(slow.err.rfind("zemvo: " + idle +
                                 ": more processor time than the bound of a check "
                                 "(1 s, --max-cpu-seconds) at clock ",
                             0),
              0U)
        << slow.err;
    EXPECT_EQ(slow.out, "");

    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } usage[] = {
        {{"--check", game, "--max-clock", "0"}, "--max-clock: must be more than 0: \"0\""},
        {{"--check", game, "--max-cpu-seconds", "0"},
         "--max-cpu-seconds: not a whole number from 1 to 3600: \"0\""},
        {{"--check", game, "--max-cpu-seconds", "3601"},
         "--max-cpu-seconds: not a whole number from 1 to 3600: \"3601\""},
        {{"--headless", "--until", "5", "--max-clock", "9"}, "--max-clock: only with --check"},
    };
    for (const auto& u : usage) {
        const Outcome run = run_binary(u.arguments);
        EXPECT_EQ(run.status, 2) << u.message;
        EXPECT_EQ(run.err.rfind("zemvo: " + u.message, 0), 0U) << run.err;
    }
    EXPECT_EQ(run_binary({"--check", game, "--max-cpu-seconds", "3600"}).status, 0);
}

// ---- The library call.

// --record replaces only an earlier recording or an empty file; anything else at its place
// is refused before the run and left byte for byte.
struct RecordTarget {
    const char* name;
    const char* before;  // the file's text, or null for none, or "/" for a folder
    bool replaced;
};

class RecordOnto : public ::testing::TestWithParam<RecordTarget> {};

TEST_P(RecordOnto, ReplacesOnlyAnEarlierRecordingOrAnEmptyFile) {
    const RecordTarget& c = GetParam();
    ScratchFolder dir;
    const std::string path = dir.path("game.rec");
    const std::string before = c.before == nullptr ? "" : c.before;
    if (before == "/") {
        std::filesystem::create_directory(path);
    } else if (c.before != nullptr) {
        std::ofstream(path, std::ios::binary) << before;
    }
    const Outcome run = run_binary({"--headless", "--until", "1000", "--input",
                                    games_folder + "two_players.txt", "--record", path});
    if (c.replaced) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(starts(file_text(path), "# zemvo recording format 1\n")) << file_text(path);
    } else {
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(starts(run.err, "zemvo: --record: \"" + path + "\" is ")) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // one line
        if (before != "/") {
            EXPECT_EQ(file_text(path), before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RecordOnto,
    ::testing::Values(RecordTarget{"none", nullptr, true}, RecordTarget{"empty", "", true},
                      RecordTarget{"earlier_recording",
                                   "# zemvo recording format 1\nblock none\n0 1c 9c\n", true},
                      RecordTarget{"plain_input_file", "0 1c 9c\n", false},
                      RecordTarget{"notes", "my notes\n", false},
                      RecordTarget{"recording_named_later", "\n# zemvo recording format 1\n",
                                   false},
                      RecordTarget{"folder", "/", false}),
    [](const ::testing::TestParamInfo<RecordTarget>& info) {
        return std::string(info.param.name);
    });

TEST(RecordingCheck, ReportsTheGamesTheStatedUnitAndEachBound) {
    ScratchFolder dir;
    const std::string text = record(dir, "two_players", two_players_end, {"--unit-us", "12.5"});
    std::uint64_t checks = 0;
    for (const std::string& line : lines_of(text)) {
        checks += starts(line, "# check ") ? 1 : 0;
    }

    const RecordingReport whole = check_recording(text, {}, "game.rec");
    EXPECT_EQ(whole.outcome, RecordingOutcome::verified) << whole.message;
    EXPECT_EQ(whole.checks_passed, checks);
    EXPECT_EQ(whole.format, 1);
    EXPECT_EQ(whole.unit_ns, 12500U);
    ASSERT_TRUE(whole.started);
    EXPECT_EQ(whole.started->size(), 20U) << *whole.started;
    ASSERT_EQ(whole.games.size(), 2U);
    for (const PlayerResult& p : whole.games) {
        EXPECT_EQ(p.game, 1);
        EXPECT_TRUE(p.finished);
        ASSERT_TRUE(p.name);
    }
    EXPECT_EQ(whole.games[0].score, 321);
    EXPECT_EQ(whole.games[1].score, 339);
    EXPECT_EQ(std::string(whole.games[1].name->begin(), whole.games[1].name->end()), "LISA");

    struct Case {
        const char* what;
        RecordingLimits limits;
        RecordingOutcome outcome;
    };
    static const std::atomic<bool> cancelled{true};
    RecordingLimits small;
    small.max_bytes = text.size() - 1;
    // The bound is the clock the replay may reach: a bound that an advance lands on stops the
    // replay there, at the clock a headless run to it stops at.
    const Outcome to_bound = run_binary(
        {"--headless", "--until", "5000000", "--input", dir.file("game.rec", text), "--dump", "-"});
    ASSERT_EQ(to_bound.out.rfind("{\"clock\":", 0), 0U) << to_bound.err;
    const std::uint64_t bound = std::stoull(to_bound.out.substr(9));
    RecordingLimits early;
    early.max_clock = bound;
    RecordingLimits no_time;
    no_time.max_processor_time = std::chrono::nanoseconds(1);
    RecordingLimits cancel;
    cancel.cancel = &cancelled;
    const Case cases[] = {
        {"too many bytes", small, RecordingOutcome::malformed},
        {"beyond the clock bound", early, RecordingOutcome::over_clock_bound},
        {"beyond the time bound", no_time, RecordingOutcome::over_time_bound},
        {"cancelled", cancel, RecordingOutcome::over_time_bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordingReport report = check_recording(text, c.limits, "game.rec");
        EXPECT_EQ(report.outcome, c.outcome) << report.message;
        EXPECT_LT(report.clock, whole.clock);
        EXPECT_LT(report.checks_passed, checks);
    }
    // Text in memory comes from no pipe: its bound is told as what it is.
    EXPECT_EQ(check_recording(text, small, "game.rec").message,
              "game.rec: " + std::to_string(text.size()) + " bytes, more than the " +
                  std::to_string(small.max_bytes) + " a recording checked in memory may have");
    // A bound of just the recording's size takes it whole.
    RecordingLimits exact_size;
    exact_size.max_bytes = text.size();
    EXPECT_EQ(check_recording(text, exact_size, "game.rec").outcome, RecordingOutcome::verified);
    const RecordingReport early_report = check_recording(text, early, "game.rec");
    EXPECT_EQ(early_report.clock, bound);
    EXPECT_EQ(early_report.checks_passed, 5000000U >> 20);
    ASSERT_FALSE(early_report.games.empty());
    EXPECT_FALSE(early_report.games[0].finished);

    std::string damaged = text;
    const auto at = damaged.find("# check ");
    char& digit = damaged[damaged.find('\n', at) - 1];  // the first check's last digit
    digit = digit == '0' ? '1' : '0';
    const RecordingReport failed = check_recording(damaged, {}, "game.rec");
    EXPECT_EQ(failed.outcome, RecordingOutcome::check_failed);
    EXPECT_EQ(failed.clock, std::stoull(text.substr(at + 8)));
    EXPECT_EQ(failed.checks_passed, 0U);
    EXPECT_EQ(failed.message.rfind("game.rec:", 0), 0U) << failed.message;
}

}  // namespace
}  // namespace zemvo
