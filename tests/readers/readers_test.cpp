// SPDX-License-Identifier: GPL-2.0-or-later
// Every way of reading an input file gives the same game. One table of inputs, made by a
// small seeded generator, goes through one table of readers: the program on a plain file, a
// FIFO, a pipe and standard input; `--check` on a file and on standard input; the check of a
// text held in memory; a replay's seek to the end in the native replay engine; and the
// score server's verification. Each input's dump at its end, its clock and what each game
// came to must be the same from every reader that tells them, and a bad input must be
// refused by every reader with the same line and the same words. (The browser's readers
// take the same kinds of input in web/tests/readers.test.mjs.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/replay_theatre.hpp"
#include "app/session.hpp"
#include "recording/input_file.hpp"
#include "recording/recording_check.hpp"
#include "replay/replay_engine.hpp"
#include "run_binary.hpp"
#include "server/verify.hpp"

namespace zemvo {
namespace {

using testing::file_text;
using testing::Outcome;
using testing::run_binary;
using testing::ScratchFolder;

// ---- The inputs.

// Keys a player could press, a line at a time at rising clocks, in each of the ways a line
// may say them. The numbers come from the engine's own output, the same on every system.
class KeyLines {
public:
    explicit KeyLines(std::uint64_t seed) : random_(seed) {}
    std::uint64_t time() const { return time_; }
    std::size_t entries() const { return entries_; }

    std::string line() {
        static constexpr const char* names[] = {"Up", "Down", "Left", "Right", "Space"};
        static constexpr std::uint8_t makes[] = {0x48, 0x50, 0x4B, 0x4D, 0x39};
        ++entries_;
        if (entries_ == 1) {
            time_ = 65600;  // the title's first look for a key: Space starts a game
            return "65600 39 b9\n";
        }
        time_ += 150 + next(2600);
        const std::size_t key = next(5);
        std::string text = std::to_string(time_);
        switch (next(4)) {
        case 0:
            text += " tap " + std::string(names[key]);
            break;
        case 1:
            text += std::string(next(2) == 0 ? " press " : " release ") + names[key];
            break;
        case 2:
            text += " " + hex(makes[key]) + " " + hex(makes[key] | 0x80);
            break;
        default:
            text += "\t" + hex(makes[key]) + "   # " + std::string(next(30), 'x');
            break;
        }
        return text + "\n";
    }
    std::size_t next(std::size_t below) { return static_cast<std::size_t>(random_() % below); }

private:
    static std::string hex(unsigned byte) {
        static constexpr char digits[] = "0123456789abcdef";
        return {digits[byte >> 4 & 15], digits[byte & 15]};
    }
    std::mt19937_64 random_;
    std::uint64_t time_ = 0;
    std::size_t entries_ = 0;
};

// A whole-line comment that brings the text to `size` bytes (it must be room for one).
void pad_to(std::string& text, std::size_t size) {
    ASSERT_GE(size, text.size() + 2);
    text += "#" + std::string(size - text.size() - 2, '-') + "\n";
}

struct Input {
    std::string what;
    std::string text;
    std::uint64_t end = 0;  // the clock every reader stops at (the last key's, or the end line's)
    bool refused = false;   // every reader refuses it, with the same line and words:
    std::uint64_t refused_line = 0;  // this one, or (0) the last, where the file is cut
};

std::vector<Input> inputs(const ScratchFolder& dir) {
    std::vector<Input> all;
    {
        // More than a streamed reader keeps ahead of a block line, and more than its 64 KiB
        // buffer: the file is read through and again from its start.
        KeyLines keys(1);
        std::string text;
        while (keys.entries() < 6000 || text.size() < 100000) {
            text += keys.line();
        }
        all.push_back({"no block line, 6000 entries", text, keys.time()});
    }
    {
        KeyLines keys(2);
        std::string text = "block none\n";
        while (keys.entries() < 800) {
            text += keys.line();
        }
        all.push_back({"a block line first", text, keys.time()});
        std::string crlf;
        for (const char c : text) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        all.push_back({"the same with CR LF line ends", crlf, keys.time()});
    }
    {
        KeyLines keys(3);
        std::string text;
        while (keys.entries() < 5000) {
            text += keys.line();
        }
        text += "block none\n";
        while (keys.entries() < 5300) {
            text += keys.line();
        }
        all.push_back({"a block line after 5000 entries", text, keys.time()});
    }
    {
        KeyLines keys(4);
        std::string text = "# " + std::string(200000, 'c') + "\nblock none\n";
        while (keys.entries() < 1500) {
            text += keys.line();
            if (keys.entries() % 500 == 0) {
                text.pop_back();
                text += "   # " + std::string(70000, 'd') + "\n" + std::string(5000, '#') + "\n";
            }
        }
        all.push_back({"long comments", text, keys.time()});
    }
    {
        // The line where the reader gives up keeping lines ahead (the 4097th entry) starts
        // three bytes before the first 64 KiB ends; a key line and a long comment straddle
        // the next two.
        KeyLines keys(5);
        std::string text;
        while (keys.entries() < max_read_ahead_entries) {
            text += keys.line();
        }
        const std::size_t chunk = 65536;
        const std::size_t boundary = (text.size() / chunk + 1) * chunk;
        pad_to(text, boundary - 3);
        text += keys.line();
        while (text.size() < boundary + chunk - 200) {
            text += keys.line();
        }
        pad_to(text, boundary + chunk - 4);
        text += keys.line();
        while (text.size() < boundary + 2 * chunk - 100) {
            text += keys.line();
        }
        text += "#" + std::string(300, '=') + "\n";
        while (keys.entries() < 9000) {
            text += keys.line();
        }
        all.push_back({"lines across 64 KiB and the 4096th entry", text, keys.time()});
    }
    {
        // A recording of a generated game, as a headless run with --record writes one.
        KeyLines keys(6);
        std::string plain = "block none\n";
        while (keys.entries() < 3000) {
            plain += keys.line();
        }
        const std::string path = dir.file("made.in", plain);
        const std::string recording = dir.path("made.rec");
        const Outcome made = run_binary({"--headless", "--until", std::to_string(keys.time()),
                                         "--input", path, "--record", recording});
        EXPECT_EQ(made.status, 0) << made.err;
        const std::string text = file_text(recording);
        const auto end = text.find("# end ");
        EXPECT_NE(end, std::string::npos);
        EXPECT_NE(text.find("# check "), std::string::npos);
        const std::uint64_t end_clock = std::stoull(text.substr(end + 6));
        all.push_back({"a recording with check lines", text, end_clock});
        // The same cut in the middle of its last key line, and of its end line: every
        // reader, a headless run to the end too, comes to the cut.
        const auto last_key = text.rfind('\n', text.find("\n# end ") - 1);
        all.push_back(
            {"a recording cut in a key line", text.substr(0, last_key + 4), end_clock, true});
        all.push_back(
            {"a recording cut in its end line", text.substr(0, end + 8), end_clock, true});
    }
    {
        KeyLines keys(7);
        std::string text = "block none\n";
        while (keys.entries() < 400) {
            text += keys.line();
        }
        all.push_back(
            {"a plain file cut in a scan byte", text + "9999999 4", keys.time() + 1, true});
        // Saved by editors of other systems: with a byte-order mark, with a carriage return
        // alone at the end of each line (which makes the file one line).
        all.push_back({"a byte-order mark", "\xEF\xBB\xBF" + text, keys.time(), true, 1});
        std::string returns = text;
        std::replace(returns.begin(), returns.end(), '\n', '\r');
        all.push_back({"carriage returns alone", returns, keys.time(), true, 1});
    }
    return all;
}

// ---- The readers.

// What a reader made of an input: the dump at the end (from those that dump), the clock
// and the games (from those that check), or the message of a refusal.
struct Reading {
    std::optional<std::string> dump;
    std::optional<std::uint64_t> clock;
    std::optional<std::string> games;  // result lines, finished games only where marked
    bool finished_only = false;
    std::optional<std::string> refusal;  // ":LINE: what", without the name
};

// The message without "zemvo: " and the name of the file, which each reader calls its own.
std::string without_name(const std::string& message) {
    std::smatch match;
    static const std::regex line_and_words(R"((:\d+: [^\n]*))");
    if (std::regex_search(message, match, line_and_words)) {
        return match[1];
    }
    return "(no line in) " + message;
}

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The program run headless by a shell line that gives it the input at `source`.
Reading headless_by_shell(const ScratchFolder& dir, const Input& input,
                          const std::function<std::string(const std::string&)>& command_of) {
    const std::string program = "timeout 120 " + quoted(ZEMVO_BINARY) + " --headless --until " +
                                std::to_string(input.end) + " --dump " +
                                quoted(dir.path("out.json")) + " --input ";
    std::remove(dir.path("out.json").c_str());
    const int status = shell(command_of(program) + " 2> " + quoted(dir.path("err.txt")));
    Reading reading;
    if (status == 0) {
        reading.dump = file_text(dir.path("out.json"));
    } else {
        reading.refusal = without_name(file_text(dir.path("err.txt")));
    }
    return reading;
}

// --check's output: the games, then the line that names the clock.
Reading from_check(const Outcome& check) {
    Reading reading;
    if (check.status != 0) {
        reading.refusal = without_name(check.err);
        return reading;
    }
    const auto last = check.out.rfind('\n', check.out.size() - 2);
    const std::string verdict = check.out.substr(last == std::string::npos ? 0 : last + 1);
    reading.games = check.out.substr(0, last == std::string::npos ? 0 : last + 1);
    static const std::regex clock(R"(to clock (\d+))");
    std::smatch match;
    if (std::regex_search(verdict, match, clock)) {
        reading.clock = std::stoull(match[1]);
    }
    return reading;
}

std::string games_of(const std::vector<PlayerResult>& results) {
    std::string lines;
    for (const PlayerResult& result : results) {
        lines += result_line(result) + "\n";
    }
    return lines;
}

struct Reader {
    const char* name;
    std::function<Reading(const ScratchFolder& dir, const std::string& path, const Input& input)>
        read;
};

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all{
        {"a plain file",
         [](const ScratchFolder&, const std::string& path, const Input& input) {
             const Outcome run = run_binary({"--headless", "--until", std::to_string(input.end),
                                             "--input", path, "--dump", "-"});
             Reading reading;
             if (run.status == 0) {
                 reading.dump = run.out;
             } else {
                 reading.refusal = without_name(run.err);
             }
             return reading;
         }},
        {"a FIFO",
         [](const ScratchFolder& dir, const std::string& path, const Input& input) {
             const std::string fifo = dir.path("keys.fifo");
             std::remove(fifo.c_str());
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             // The writer is let go when the reader refuses the file before its end.
             return headless_by_shell(dir, input, [&](const std::string& program) {
                 return "(timeout 120 cat " + quoted(path) + " > " + quoted(fifo) +
                        " 2>/dev/null &) ; " + program + quoted(fifo);
             });
         }},
        {"a pipe",
         [](const ScratchFolder& dir, const std::string& path, const Input& input) {
             return headless_by_shell(dir, input, [&](const std::string& program) {
                 return "bash -c \"" + program + "<(cat " + quoted(path) + ")\"";
             });
         }},
        {"standard input",
         [](const ScratchFolder& dir, const std::string& path, const Input& input) {
             return headless_by_shell(dir, input, [&](const std::string& program) {
                 return "cat " + quoted(path) + " 2>/dev/null | " + program + "-";
             });
         }},
        {"--check",
         [](const ScratchFolder&, const std::string& path, const Input&) {
             return from_check(run_binary({"--check", path}));
         }},
        {"--check on standard input",
         [](const ScratchFolder& dir, const std::string& path, const Input&) {
             const int status =
                 shell("cat " + quoted(path) + " 2>/dev/null | " + quoted(ZEMVO_BINARY) +
                       " --check - > " + quoted(dir.path("check.out")) + " 2> " +
                       quoted(dir.path("check.err")));
             return from_check(Outcome{status, file_text(dir.path("check.out")),
                                       file_text(dir.path("check.err"))});
         }},
        {"text in memory",
         [](const ScratchFolder&, const std::string& path, const Input&) {
             const std::string text = file_text(path);
             const RecordingReport report = check_recording(text, {}, "memory");
             Reading reading;
             if (report.outcome != RecordingOutcome::verified) {
                 reading.refusal = without_name(report.message);
             } else {
                 reading.clock = report.clock;
                 reading.games = games_of(report.games);
             }
             return reading;
         }},
        {"the replay engine's seek to the end",
         [](const ScratchFolder&, const std::string& path, const Input& input) {
             Reading reading;
             try {
                 const Options options = parse_options({"--replay", path, "--mute"});
                 Session session(options, SessionKind::interactive);
                 ReplayEngine engine(
                     replay_keys(session),
                     replay_game(session, [&](FrontEnd& front_end, std::ostream& messages) {
                         return session.run(front_end, messages);
                     }));
                 (void)engine.seek(input.end);
                 reading.dump = engine.dump();
                 std::ostringstream messages;
                 EXPECT_EQ(engine.finish(messages), 0) << messages.str();
             } catch (const std::exception& error) {
                 reading.refusal = without_name(error.what());
             }
             return reading;
         }},
        {"the score server's verification",
         [](const ScratchFolder&, const std::string& path, const Input&) {
             const std::string text = file_text(path);
             Reading reading;
             try {
                 (void)server::check_submission(text, {});
             } catch (const server::Refusal& refusal) {
                 reading.refusal = without_name(refusal.what());
                 return reading;
             }
             const server::Verdict verdict = server::replay_recording(text, {});
             if (!verdict.verified) {
                 reading.refusal = without_name(verdict.reason);
                 return reading;
             }
             reading.clock = verdict.final_clock;
             reading.finished_only = true;
             std::vector<PlayerResult> results;
             for (const server::GameResult& game : verdict.results) {
                 results.push_back({game.game, game.player, game.score, game.name, true});
             }
             reading.games = games_of(results);
             return reading;
         }},
    };
    return all;
}

std::uint64_t dump_clock(const std::string& dump) {
    const auto at = dump.find("\"clock\":");
    return at == std::string::npos ? 0 : std::stoull(dump.substr(at + 8));
}

// The finished games of a list of result lines.
std::string finished(const std::string& games) {
    std::istringstream in(games);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" unfinished") == std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

// A player's own record at the usual place, of names and scores of a real game: a reader
// that took it for an input without a block line would play another game than the
// headless one, and one that saved into it would change it.
std::string players_record(const ScratchFolder& home) {
    const std::string dump =
        file_text(std::string(ZEMVO_TEST_DATA) + "/games/two_players.20000000.json");
    const auto at = dump.find("\"record_block\":\"") + 16;
    std::string bytes;
    for (std::size_t i = at; dump[i] != '"'; i += 2) {
        bytes += static_cast<char>(std::stoi(dump.substr(i, 2), nullptr, 16));
    }
    EXPECT_EQ(bytes.size(), 512U);
    std::filesystem::create_directories(home.path("zemvo"));
    ::setenv("XDG_DATA_HOME", home.path("").c_str(), 1);
    return home.file("zemvo/scores", bytes);
}

TEST(Readers, EveryWayOfReadingAnInputGivesTheSameGame) {
    ScratchFolder dir;
    ScratchFolder home;
    const std::string record = players_record(home);
    const std::string record_before = file_text(record);
    for (const Input& input : inputs(dir)) {
        SCOPED_TRACE(input.what);
        const std::string path = dir.file("input.txt", input.text);
        std::optional<std::string> dump;
        std::optional<std::string> games;
        std::optional<std::string> refusal;
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            const Reading reading = reader.read(dir, path, input);
            if (input.refused) {
                ASSERT_TRUE(reading.refusal) << "read whole";
                const auto line = input.refused_line != 0
                                      ? input.refused_line
                                      : std::count(input.text.begin(), input.text.end(), '\n') + 1;
                EXPECT_EQ(reading.refusal->rfind(":" + std::to_string(line) + ": ", 0), 0U)
                    << *reading.refusal;
                EXPECT_EQ(*reading.refusal, refusal.value_or(*reading.refusal));
                refusal = reading.refusal;
                continue;
            }
            ASSERT_FALSE(reading.refusal) << *reading.refusal;
            if (reading.dump) {
                if (dump) {
                    EXPECT_EQ(*reading.dump, *dump);
                }
                dump = reading.dump;
            }
            if (reading.clock) {
                ASSERT_TRUE(dump) << "a dump comes first in the table";
                EXPECT_EQ(*reading.clock, dump_clock(*dump));
            }
            if (reading.games) {
                if (!games) {
                    games = reading.games;
                }
                EXPECT_EQ(*reading.games, reading.finished_only ? finished(*games) : *games);
            }
        }
        if (!input.refused) {
            EXPECT_GE(dump_clock(dump.value_or("")), input.end);
        }
    }
    EXPECT_EQ(file_text(record), record_before) << "the player's own record was written";
}

// A file `zemvo --check` passes is one the score server would take: the same bounds.
TEST(Readers, TheCheckKeepsTheScoreServersBounds) {
    const server::VerifyLimits server;
    EXPECT_EQ(default_check_max_clock, server.max_clock);
    EXPECT_EQ(default_check_max_cpu_seconds, server.max_cpu_seconds);
}

}  // namespace
}  // namespace zemvo
