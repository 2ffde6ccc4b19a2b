// SPDX-License-Identifier: GPL-2.0-or-later
// The zemvo binary on a pseudo-terminal: this test plays the terminal, answering its
// questions, typing kitty keyboard protocol reports or plain keys, drawing its output into a
// terminal emulator, and sending it signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/terminal/cp437.hpp"
#include "own_sequences.hpp"
#include "render/look.hpp"
#include "scores/record.hpp"
#include "vt_screen.hpp"

namespace zemvo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A folder of its own for each test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zemvo-pty-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// zemvo running on the slave side of a pseudo-terminal, this test on the master side.
class PtyRun {
public:
    PtyRun(const std::vector<std::string>& arguments, int columns, int rows,
           const std::vector<std::string>& environment = {})
        : vt_(rows, columns) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            throw std::runtime_error("openpty failed");
        }
        ::tcgetattr(slave_, &initial_);
        std::vector<std::string> argv_text{ZEMVO_BINARY};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        // The speaker goes to SDL's disk driver, by default to nowhere: no test depends on
        // the machine having a sound card, and none beeps at whoever runs it.
        std::vector<std::string> env_text{"TERM=xterm-256color", "LANG=C.UTF-8",
                                          "PATH=/usr/bin:/bin", "SDL_AUDIODRIVER=disk",
                                          "SDL_DISKAUDIOFILE=/dev/null"};
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            env_text.push_back(std::string("ASAN_OPTIONS=") + asan);
        }
        for (const std::string& setting : environment) {
            const std::string name = setting.substr(0, setting.find('=') + 1);
            std::erase_if(env_text, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env_text.push_back(setting);
        }
        std::vector<char*> argv;
        for (std::string& a : argv_text) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env_text) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, 0);
            ::dup2(slave_, 1);
            ::dup2(slave_, 2);
            ::close(master_);
            ::close(slave_);
            const rlimit no_core{0, 0};  // the crash tests need no core files
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyRun() {
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
        ::close(slave_);
    }
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    // Reads what the program has written, for at most `timeout`.
    void pump(std::chrono::milliseconds timeout) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) {
            return;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            output_.append(buffer, static_cast<std::size_t>(got));
            vt_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto give_up = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() >= give_up) {
                return false;
            }
            pump(10ms);
        }
        return true;
    }
    bool wait_output(std::string_view text, std::chrono::milliseconds timeout = 10s,
                     std::size_t from = 0) {
        return wait_until([&] { return output_.find(text, from) != std::string::npos; }, timeout);
    }
    bool wait_screen(std::string_view text, std::chrono::milliseconds timeout = 10s) {
        return wait_until([&] { return vt_.contains(text); }, timeout);
    }
    // Plays for `duration` while keeping up with the output.
    void play_for(std::chrono::milliseconds duration) {
        const auto until = Clock::now() + duration;
        while (Clock::now() < until) {
            pump(5ms);
        }
    }
    void type(std::string_view bytes) {
        [[maybe_unused]] const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    }
    // Answers the start-up questions: the keyboard protocol's (when the terminal is to have
    // it) and the device attributes.
    bool answer_query(bool kitty) {
        if (!wait_output("\x1b[?u\x1b[c")) {
            return false;
        }
        type(kitty ? "\x1b[?0u\x1b[?62;22c" : "\x1b[?62;22c");
        return true;
    }
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(master_, TIOCSWINSZ, &size);  // the terminal's foreground gets SIGWINCH
        vt_.resize(rows, columns);
    }
    void signal(int number) { ::kill(pid_, number); }
    // The exit status, or -1 when it does not end in time.
    int wait_exit(std::chrono::milliseconds timeout = 10s) {
        const auto give_up = Clock::now() + timeout;
        while (Clock::now() < give_up) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                pump(0ms);
                pump(0ms);
                return status;
            }
            pump(10ms);
        }
        return -1;
    }
    termios line_settings() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }
    const termios& initial_line_settings() const { return initial_; }
    const std::string& output() const { return output_; }
    const VtScreen& screen() const { return vt_; }

private:
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    termios initial_{};
    std::string output_;
    VtScreen vt_;
};

// The scan bytes of a recording, in the order they reached the keyboard handler.
std::vector<int> recorded_bytes(const std::string& path) {
    std::ifstream in(path);
    std::vector<int> bytes;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("block", 0) == 0) {
            continue;
        }
        std::istringstream fields(line);
        std::string clock;
        fields >> clock;
        std::string byte;
        while (fields >> byte) {
            bytes.push_back(std::stoi(byte, nullptr, 16));
        }
    }
    return bytes;
}

std::string hex(const std::vector<int>& bytes) {
    std::string out;
    char buffer[4];
    for (const int b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x ", b);
        out += buffer;
    }
    return out;
}

bool exited_normally(int status) {
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PtyKeyboard, KittyPressRepeatAndReleaseReachTheHandlerAsMakeAndBreakBytes) {
    TempDir dir;
    PtyRun run({"--tty", "--scores", dir.file("scores"), "--record", dir.file("keys")}, 100, 30);
    ASSERT_TRUE(run.answer_query(true));
    // Told that the protocol is there, the game asks for every key's press, repeat and release.
    ASSERT_TRUE(run.wait_output("\x1b[>11u"));
    ASSERT_TRUE(run.wait_screen("╔"));

    // Up: press, one repeat of the terminal's, release.
    run.type("\x1b[A");
    run.play_for(80ms);
    run.type("\x1b[1;1:2A");
    run.play_for(80ms);
    run.type("\x1b[1;1:3A");
    run.play_for(50ms);
    // Space pressed and released.
    run.type("\x1b[32u");
    run.play_for(50ms);
    run.type("\x1b[32;1:3u");
    run.play_for(50ms);
    // Q held for 0.8 s while the terminal repeats it 30 times a second: the game's own
    // typematic repeats it, 500 ms in and then every 92 ms.
    const auto held_from = std::chrono::steady_clock::now();
    run.type("\x1b[113u");
    for (int i = 0; i < 26; ++i) {
        run.play_for(30ms);
        run.type("\x1b[113;1:2u");
    }
    run.type("\x1b[113;1:3u");
    // A busy machine holds it longer than 0.8 s: the repeats to expect are those of the time
    // it was held.
    const auto held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - held_from)
                             .count();
    const int typematic_repeats = held_ms < 500 ? 0 : 1 + static_cast<int>((held_ms - 500) / 92);
    run.play_for(50ms);
    // Esc and a Shift key on its own, each pressed and released.
    run.type("\x1b[27u\x1b[27;1:3u\x1b[57441u\x1b[57441;2:3u");
    run.play_for(50ms);
    run.type("\x1b[99;5u");  // Ctrl+C
    const int status = run.wait_exit();
    ASSERT_TRUE(exited_normally(status)) << status;

    const std::vector<int> bytes = recorded_bytes(dir.file("keys"));
    ASSERT_GE(bytes.size(), 8U) << hex(bytes);
    const std::vector<int> start(bytes.begin(), bytes.begin() + 5);
    EXPECT_EQ(start, (std::vector<int>{0x48, 0xC8, 0x39, 0xB9, 0x10})) << hex(bytes);
    std::size_t at = 5;
    int repeats = 0;
    while (at < bytes.size() && bytes[at] == 0x10) {
        ++repeats;
        ++at;
    }
    // The game's own, not the terminal's 26.
    EXPECT_GE(repeats, std::max(1, typematic_repeats - 2)) << held_ms << " ms: " << hex(bytes);
    EXPECT_LE(repeats, typematic_repeats + 2) << held_ms << " ms: " << hex(bytes);
    const std::vector<int> end(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    EXPECT_EQ(end, (std::vector<int>{0x90, 0x01, 0x81, 0x2A, 0xAA})) << hex(bytes);

    // At the end, the protocol's flags are popped before the alternate screen is left.
    const std::size_t pop = run.output().rfind("\x1b[<u");
    const std::size_t leave = run.output().rfind("\x1b[?1049l");
    ASSERT_NE(pop, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(pop, leave);
    EXPECT_FALSE(run.screen().alternate_screen());
    EXPECT_TRUE(run.screen().cursor_visible());
}

TEST(PtyKeyboard, ATerminalThatDoesNotAnswerGetsPlainKeysWithBreaksOfTheirOwn) {
    TempDir dir;
    PtyRun run({"--tty", "--scores", dir.file("scores"), "--record", dir.file("keys")}, 100, 30);
    // No answer at all: after its wait the game plays on with plain keys.
    ASSERT_TRUE(run.wait_screen("╔"));
    EXPECT_EQ(run.output().find("\x1b[>"), std::string::npos);
    run.type("q");
    run.play_for(300ms);
    run.type("\x1b[B");
    run.play_for(300ms);
    run.type("\x1bOP");  // F1 as the application keypad sends it
    run.play_for(300ms);
    run.type("\x03");  // Ctrl+C
    ASSERT_TRUE(exited_normally(run.wait_exit()));
    const std::vector<int> bytes = recorded_bytes(dir.file("keys"));
    EXPECT_EQ(bytes, (std::vector<int>{0x10, 0x90, 0x50, 0xD0, 0x3B, 0xBB})) << hex(bytes);
    EXPECT_EQ(run.output().find("\x1b[<u"), std::string::npos);
}

TEST(PtyScreen, NamesOfEveryByteValueShowAsGlyphsAndNeverAsControls) {
    // Ten names of four bytes are shown on the title: 40 byte values a run, seven runs.
    for (int run_number = 0; run_number < 7; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        TempDir dir;
        std::array<std::uint8_t, 512> block = default_record_block();
        std::array<std::uint8_t, 40> names{};
        for (std::size_t i = 0; i < names.size(); ++i) {
            names[i] = static_cast<std::uint8_t>(40 * run_number + static_cast<int>(i));
        }
        // A zero byte ends a name early unless it comes first; each run starts a name with
        // it where it has one (byte 0 in run 0, byte 256 in run 6).
        std::copy(names.begin(), names.end(), block.begin() + 50);
        {
            std::ofstream out(dir.file("scores"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(block.data()), block.size());
        }
        PtyRun run({"--tty", "--scores", dir.file("scores"), "--unit-us", "1", "--mute"}, 100, 30,
                   {"COLORTERM=truecolor"});
        ASSERT_TRUE(run.answer_query(false));
        // The title's top ten: names from row 6, column 34; two columns a cell in a
        // terminal of 100 x 30 puts the page at row 2, column 10.
        auto names_shown = [&] {
            for (int slot = 0; slot < 10; ++slot) {
                for (int k = 0; k < 4; ++k) {
                    const std::uint8_t code = names[static_cast<std::size_t>(4 * slot + k)];
                    if (run.screen().glyph(2 + 6 + slot, 10 + 2 * (34 + k)) !=
                        terminal::cp437_wide_glyph(code).first) {
                        return false;
                    }
                }
            }
            return true;
        };
        EXPECT_TRUE(run.wait_until(names_shown, 10s)) << run.screen().text(8);
        run.type("\x03");
        ASSERT_TRUE(exited_normally(run.wait_exit()));
        EXPECT_TRUE(only_own_sequences(run.output()));
    }
}

TEST(PtyScreen, FollowsTheTerminalsSize) {
    TempDir dir;
    PtyRun run({"--tty", "--scores", dir.file("scores")}, 100, 30);
    ASSERT_TRUE(run.answer_query(false));
    ASSERT_TRUE(run.wait_screen("╔═══"));
    run.resize(30, 10);
    EXPECT_TRUE(run.wait_until(
        [&] { return run.screen().contains("40 x 24") && !run.screen().contains("╔"); }, 5s));
    // One column a cell: the frame's top is ╔, 38 ═ and ╗ in 40 columns, on row 1 of the page
    // and of the terminal (the page and the state line below it stand from row 0).
    run.resize(60, 27);
    std::string top = "╔";
    for (int i = 0; i < 38; ++i) {
        top += "═";
    }
    top += "╗";
    EXPECT_TRUE(run.wait_until([&] { return run.screen().text(1, 10, 50) == top; }, 5s))
        << run.screen().text(1);
    run.type("\x03");
    EXPECT_TRUE(exited_normally(run.wait_exit()));
}

// The clock of a live session's dump.
std::uint64_t dumped_clock(const std::string& path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("\"clock\"");
    if (at == std::string::npos) {
        return 0;
    }
    return std::stoull(text.substr(text.find(':', at) + 1));
}

// Too small a terminal holds the game: its clock stands still, no key reaches it or the
// recording, and once the terminal is large enough it goes on from where it stood, without
// racing through the time it was held.
TEST(PtyScreen, TooSmallATerminalHoldsTheGame) {
    TempDir dir;
    const auto started = Clock::now();
    PtyRun run({"--tty", "--scores", dir.file("scores"), "--mute", "--record", dir.file("keys"),
                "--dump", dir.file("dump.json")},
               100, 30);
    ASSERT_TRUE(run.answer_query(false));
    ASSERT_TRUE(run.wait_screen("╔═══"));
    // What the title takes, on the row below the page (rows 2 to 26 of 30).
    EXPECT_TRUE(run.wait_until(
        [&] { return run.screen().text(27).find("any key but Enter") != std::string::npos; }, 5s))
        << run.screen().text(27);
    run.play_for(300ms);
    run.resize(30, 10);
    ASSERT_TRUE(run.wait_screen("40 x 24"));
    const auto held_from = Clock::now();  // the hold began no later than its message
    // No row to spare: the state is in the title.
    EXPECT_NE(run.screen().title().find("any key but Enter"), std::string::npos)
        << run.screen().title();
    run.type("x1 ");
    run.play_for(2000ms);
    EXPECT_TRUE(run.screen().contains("waits"));
    const auto held_until = Clock::now();  // and ends no earlier than the terminal grows
    run.resize(100, 30);
    ASSERT_TRUE(run.wait_screen("╔═══"));
    run.play_for(300ms);
    // The keys typed while held went nowhere: the title still waits for its first key.
    EXPECT_TRUE(run.screen().contains("Ｐｒｅｓｓ"));
    run.type("\x03");
    ASSERT_TRUE(exited_normally(run.wait_exit()));
    const auto ended = Clock::now();

    // At 25 microseconds a unit the clock can only have kept up with the time the game was
    // not held (and a few milliseconds more, as far as it runs ahead before sleeping); had it
    // gone on while held, or caught the hold up afterwards, it would be 2 seconds further.
    const auto unheld = (ended - started) - (held_until - held_from);
    const auto game_time = std::chrono::microseconds(25 * dumped_clock(dir.file("dump.json")));
    EXPECT_GT(game_time, 300ms);
    EXPECT_LT(game_time, unheld + 50ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(game_time).count() << " ms of "
        << std::chrono::duration_cast<std::chrono::milliseconds>(unheld).count() << " ms";
    EXPECT_EQ(recorded_bytes(dir.file("keys")), std::vector<int>{});
    // The recording names the terminal, and its replay, where no time was held, passes its
    // checks: the hold is nothing to the game.
    std::ifstream recording(dir.file("keys"));
    const std::string text{std::istreambuf_iterator<char>(recording), {}};
    EXPECT_EQ(text.rfind("# zemvo recording format 1\n", 0), 0U) << text.substr(0, 80);
    EXPECT_NE(text.find("\n# front-end terminal\n"), std::string::npos) << text.substr(0, 200);
    const std::string check = std::string("'") + ZEMVO_BINARY + "' --check '" + dir.file("keys") +
                              "' > '" + dir.file("check.txt") + "' 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
    std::ifstream said(dir.file("check.txt"));
    const std::string verdict{std::istreambuf_iterator<char>(said), {}};
    EXPECT_EQ(verdict.rfind("verified to clock ", 0), 0U) << verdict;
}

// A held game still hears the player quit, and a stop from outside.
TEST(PtyScreen, AHeldGameQuits) {
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "Ctrl+C");
        TempDir dir;
        PtyRun run({"--tty", "--scores", dir.file("scores"), "--mute"}, 100, 30);
        ASSERT_TRUE(run.answer_query(false));
        ASSERT_TRUE(run.wait_screen("╔═══"));
        run.resize(39, 30);
        ASSERT_TRUE(run.wait_screen("40 x 24"));
        if (by_signal) {
            run.signal(SIGTERM);
            const int status = run.wait_exit();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        } else {
            run.type("\x03");
            EXPECT_TRUE(exited_normally(run.wait_exit()));
        }
        EXPECT_FALSE(run.screen().alternate_screen());
    }
}

TEST(PtyScreen, DrawsAtMostSixtyPicturesASecond) {
    TempDir dir;
    // At a microsecond a unit the title's logo changes colour about 200 times a second.
    PtyRun run({"--tty", "--scores", dir.file("scores"), "--unit-us", "1", "--mute"}, 100, 30);
    ASSERT_TRUE(run.answer_query(false));
    ASSERT_TRUE(run.wait_screen("Ｔｏｐ"));
    // Each picture of a new logo colour starts at the logo's first cell, row 7 column 2 of
    // the page: row 10, column 15 of the terminal.
    const std::size_t from = run.output().size();
    run.play_for(2000ms);
    const std::string drawn = run.output().substr(from);
    int pictures = 0;
    for (std::size_t at = drawn.find("\x1b[10;15H"); at != std::string::npos;
         at = drawn.find("\x1b[10;15H", at + 1)) {
        ++pictures;
    }
    EXPECT_LE(pictures, 2 * 60 + 2);
    EXPECT_GE(pictures, 2 * 20);  // and no fewer than the eye wants
    run.type("\x03");
    EXPECT_TRUE(exited_normally(run.wait_exit()));
}

struct SignalCase {
    const char* name;
    int number;
};

TEST(PtySignals, EveryWayOfEndingGivesTheTerminalBack) {
    const SignalCase cases[] = {
        {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT},
        {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PtyRun run({"--tty", "--scores", dir.file("scores"), "--unit-us", "5"}, 100, 30);
        ASSERT_TRUE(run.answer_query(true));
        ASSERT_TRUE(run.wait_screen("╔"));
        // Taken over: nothing echoed, bytes as they come.
        EXPECT_EQ(run.line_settings().c_lflag & (ICANON | ECHO), 0U);
        const std::size_t before = run.output().size();
        run.signal(c.number);
        const int status = run.wait_exit();
        ASSERT_NE(status, -1);
        // Ended by that very signal, as it would have ended without the terminal to mind.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.number);

        const termios& was = run.initial_line_settings();
        const termios now = run.line_settings();
        EXPECT_EQ(now.c_lflag, was.c_lflag);
        EXPECT_EQ(now.c_iflag, was.c_iflag);
        EXPECT_EQ(now.c_oflag, was.c_oflag);
        const std::string tail = run.output().substr(before);
        EXPECT_NE(tail.find("\x1b[<u"), std::string::npos);
        EXPECT_NE(tail.find("\x1b[?1004l"), std::string::npos);
        EXPECT_NE(tail.find("\x1b[?7h"), std::string::npos);
        EXPECT_FALSE(run.screen().alternate_screen());
        EXPECT_TRUE(run.screen().cursor_visible());
    }
}

TEST(PtySignals, CtrlCQuitsAndGivesTheTerminalBack) {
    for (const bool kitty : {false, true}) {
        SCOPED_TRACE(kitty ? "kitty protocol" : "plain");
        TempDir dir;
        PtyRun run({"--tty", "--scores", dir.file("scores"), "--unit-us", "5"}, 100, 30);
        ASSERT_TRUE(run.answer_query(kitty));
        ASSERT_TRUE(run.wait_screen("╔"));
        run.type(kitty ? "\x1b[99;5u" : "\x03");
        ASSERT_TRUE(exited_normally(run.wait_exit()));
        const termios& was = run.initial_line_settings();
        EXPECT_EQ(run.line_settings().c_lflag, was.c_lflag);
        EXPECT_FALSE(run.screen().alternate_screen());
        EXPECT_TRUE(run.screen().cursor_visible());
    }
}

TEST(PtyOptions, ABadReplayFileIsToldBeforeTheTerminalIsTaken) {
    TempDir dir;
    {
        std::ofstream out(dir.file("bad"));
        out << "100 zz\n";
    }
    PtyRun run({"--tty", "--replay", dir.file("bad")}, 100, 30);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(run.output().find(dir.file("bad") + ":1:"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("\x1b[?1049h"), std::string::npos);
}

// The terminal's keys come from standard input: a replay cannot come from there too.
TEST(PtyOptions, AReplayFromStandardInputIsRefused) {
    PtyRun run({"--tty", "--replay", "-"}, 100, 30);
    const int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(run.output().find("zemvo: --replay: - (standard input)"), std::string::npos)
        << run.output();
    EXPECT_EQ(run.output().find("\x1b[?1049h"), std::string::npos);
}

TEST(PtyOptions, AReplayPlaysItsKeysAndNoneOfTheKeyboards) {
    TempDir dir;
    {
        std::ofstream out(dir.file("game"));
        // The title shows from about clock 115000; the first key leaves it, "1" picks one
        // player. At 5 us a unit, the keys come 2 and 3.5 seconds in. A Shift, which no
        // "Ready" takes, is the last: the replay rests there with "Player 1" up.
        out << "block none\n400000 tap Space\n700000 tap 1\n900000 tap LeftShift\n";
    }
    PtyRun run(
        {"--tty", "--replay", dir.file("game"), "--scores", dir.file("scores"), "--unit-us", "5"},
        100, 30);
    ASSERT_TRUE(run.answer_query(false));
    ASSERT_TRUE(run.wait_screen("Ｔｏｐ"));
    // A key of the keyboard's own would leave the title; during the replay it is ignored.
    run.type("2");
    run.play_for(500ms);
    EXPECT_TRUE(run.screen().contains("Ｔｏｐ"));
    EXPECT_TRUE(run.wait_screen("Ｐｌａｙｅｒ  １", 20s));
    // Resting at the end, the controls still work: Home goes back to the start, still
    // paused, and Space plays on from there to the title.
    EXPECT_TRUE(run.wait_screen("paused 1x 0:04", 10s));
    run.type("\x1b[H");
    EXPECT_TRUE(run.wait_screen("paused 1x 0:00", 10s));
    run.type(" ");
    EXPECT_TRUE(run.wait_screen("Ｔｏｐ", 10s));
    run.type("\x03");
    EXPECT_TRUE(exited_normally(run.wait_exit()));
}

TEST(PtySound, TheSpeakerReachesTheSoundCardAndMuteSilencesIt) {
    for (const bool mute : {false, true}) {
        SCOPED_TRACE(mute ? "muted" : "with sound");
        TempDir dir;
        {
            // A game whose shots hit from the start of the life (clock 400000) on: Space held.
            std::ofstream out(dir.file("game"));
            out << "block none\n200000 tap Space\n300000 tap 1\n400000 tap Space\n"
                   "420000 press Space\n";
        }
        std::vector<std::string> arguments{"--tty",    "--replay",         dir.file("game"),
                                           "--scores", dir.file("scores"), "--unit-us",
                                           "2"};
        if (mute) {
            arguments.push_back("--mute");
        }
        PtyRun run(arguments, 100, 30, {"SDL_DISKAUDIOFILE=" + dir.file("speaker.raw")});
        ASSERT_TRUE(run.answer_query(false));
        run.play_for(2500ms);  // to clock 1250000
        run.type("\x03");
        ASSERT_TRUE(exited_normally(run.wait_exit()));
        std::ifstream raw(dir.file("speaker.raw"), std::ios::binary);
        const std::string samples((std::istreambuf_iterator<char>(raw)),
                                  std::istreambuf_iterator<char>());
        const bool sounded = samples.find_first_not_of('\0') != std::string::npos;
        EXPECT_EQ(sounded, !mute) << samples.size() << " bytes of samples";
        EXPECT_EQ(run.output().find("no sound"), std::string::npos);
    }
}

// ---- The looks in the terminal.

// Calm flashing: at a microsecond a unit the title's logo changes colour about 200 times a
// second; held back, each of its cells changes at most three times a second, so the
// pictures that start at the logo's first cell come at most that often.
TEST(PtyLooks, CalmFlashingHoldsTheLogosColoursBack) {
    TempDir dir;
    PtyRun run(
        {"--tty", "--scores", dir.file("scores"), "--unit-us", "1", "--mute", "--calm-flashing"},
        100, 30);
    ASSERT_TRUE(run.answer_query(false));
    ASSERT_TRUE(run.wait_screen("Ｔｏｐ"));
    const std::size_t from = run.output().size();
    run.play_for(2000ms);
    const std::string drawn = run.output().substr(from);
    int pictures = 0;
    for (std::size_t at = drawn.find("\x1b[10;15H"); at != std::string::npos;
         at = drawn.find("\x1b[10;15H", at + 1)) {
        ++pictures;
    }
    EXPECT_LE(pictures, 2 * 3 + 1);
    EXPECT_GE(pictures, 2);  // the logo still turns
    run.type("\x03");
    EXPECT_TRUE(exited_normally(run.wait_exit()));
}

// A palette at 24 bits: the frame in the green phosphor's colour 2, not the PC's green.
TEST(PtyLooks, ThePaletteColoursThePage) {
    TempDir dir;
    PtyRun run({"--tty", "--scores", dir.file("scores"), "--mute", "--palette", "green"}, 100, 30,
               {"COLORTERM=truecolor"});
    ASSERT_TRUE(run.answer_query(false));
    ASSERT_TRUE(run.wait_screen("╔"));
    // The page's row 1, column 0 (the frame's corner) is the terminal's row 3, column 10.
    const VtColour corner = run.screen().foreground(3, 10);
    const Rgb green = palette_colours(PaletteChoice::green)[2];
    EXPECT_EQ((Rgb{corner.red, corner.green, corner.blue}), green);
    EXPECT_NE(green, text_palette[2]);
    run.type("\x03");
    EXPECT_TRUE(exited_normally(run.wait_exit()));
}

}  // namespace
}  // namespace zemvo::testing
