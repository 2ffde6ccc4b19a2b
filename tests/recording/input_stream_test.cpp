// SPDX-License-Identifier: GPL-2.0-or-later
// Input files are read as a stream: a recording of hours of play costs no more memory than a
// recording of a minute, in the reader and in the program that replays it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

#include "recording/input_file.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define ZEMVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEMVO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(ZEMVO_ADDRESS_SANITIZER)
// From the sanitizer's runtime; not every compiler ships the header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

extern char** environ;

namespace zemvo {
namespace {

// Bytes held by the allocator right now.
std::size_t allocated_bytes() {
#if defined(ZEMVO_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// An endless recording made up as it is read: a line every few hundred units, of timed
// bytes, named keys and comments, like a session's own recording with notes in it.
class RecordingSource final : public std::streambuf {
public:
    explicit RecordingSource(std::uint64_t lines) : lines_left_(lines) {}

protected:
    int_type underflow() override {
        if (lines_left_ == 0) {
            return traits_type::eof();
        }
        --lines_left_;
        clock_ += 137;
        static constexpr const char* shapes[] = {
            "%llu 39 b9\n",
            "%llu press Up Left  # towards the corner\n",
            "%llu release Up Left\n",
            "%llu 10 90 11 91\n",
            "# a comment line of its own\n",
            "\n",
        };
        const int length = std::snprintf(line_, sizeof line_, shapes[clock_ % 6],
                                         static_cast<unsigned long long>(clock_));
        setg(line_, line_, line_ + length);
        return traits_type::to_int_type(line_[0]);
    }

private:
    std::uint64_t lines_left_;
    std::uint64_t clock_ = 65536;
    char line_[96]{};
};

// One line of nothing but comment, `length` characters long.
class LongCommentSource final : public std::streambuf {
public:
    explicit LongCommentSource(std::size_t length) : left_(length) {}

protected:
    int_type underflow() override {
        if (left_ == 0 && done_) {
            return traits_type::eof();
        }
        if (left_ == 0) {
            done_ = true;
            static char tail[] = "\n100 39\n";
            setg(tail, tail, tail + std::strlen(tail));
            return traits_type::to_int_type(tail[0]);
        }
        std::memset(chunk_, first_ ? '#' : 'x', sizeof chunk_);
        first_ = false;
        const std::size_t n = std::min(left_, sizeof chunk_);
        left_ -= n;
        setg(chunk_, chunk_, chunk_ + n);
        return traits_type::to_int_type(chunk_[0]);
    }

private:
    std::size_t left_;
    bool first_ = true;
    bool done_ = false;
    char chunk_[4096]{};
};

// Reads the whole stream, noting the memory held after the first `early_lines` entries and
// at the end.
struct ReadFigures {
    std::uint64_t entries = 0;
    std::size_t early_bytes = 0;
    std::size_t late_bytes = 0;
};

ReadFigures read_all(std::streambuf& source, std::uint64_t early_entries) {
    std::istream in(&source);
    InputReader reader(in, "recording.txt");
    InputEntry entry;
    ReadFigures figures;
    while (reader.next(entry)) {
        if (++figures.entries == early_entries) {
            figures.early_bytes = allocated_bytes();
        }
    }
    figures.late_bytes = allocated_bytes();
    return figures;
}

TEST(InputStream, TheReaderHoldsTheSameMemoryAfterMillionsOfLines) {
    constexpr std::uint64_t lines = 1'500'000;
    RecordingSource source(lines);
    const ReadFigures figures = read_all(source, 1000);
    EXPECT_GT(figures.entries, lines / 2);
    // A reader that kept its lines would hold tens of megabytes by now.
    EXPECT_LT(figures.late_bytes, figures.early_bytes + 4096)
        << "held " << figures.early_bytes << " bytes after 1000 entries, " << figures.late_bytes
        << " after " << figures.entries;
}

TEST(InputStream, ACommentCostsNothingHoweverLong) {
    const std::size_t before = allocated_bytes();
    LongCommentSource source(64U << 20);  // 64 MiB of comment on one line
    const ReadFigures figures = read_all(source, 1);
    EXPECT_EQ(figures.entries, 1U);
    EXPECT_LT(figures.early_bytes, before + 65536);
}

// ---- The program itself, replaying a long recording.

namespace fs = std::filesystem;

// Peak resident memory, in KiB, of `zemvo --headless` replaying `input` to `until`.
long replay_peak_kib(const std::string& input, std::uint64_t until, int& status) {
    const std::string until_text = std::to_string(until);
    std::vector<std::string> args{ZEMVO_BINARY, "--headless", "--until", until_text,
                                  "--input",    input,        "--dump",  "/dev/null"};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, ZEMVO_BINARY, nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    rusage usage{};
    int wait_status = 0;
    if (::wait4(pid, &wait_status, 0, &usage) != pid) {
        return -1;
    }
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return usage.ru_maxrss;
}

// A recording of `lines` lines, a key released every 10 units from the end of the banner:
// break codes only, so the key queue never fills and every byte goes to the handler.
std::uint64_t write_recording(const std::string& path, std::uint64_t lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "# a long session\nblock none\n";
    std::uint64_t clock = 65536;
    for (std::uint64_t i = 0; i < lines; ++i, clock += 10) {
        out << clock << (i % 2 == 0 ? " 9e b9\n" : " c8 cb  # Up and Left let go\n");
    }
    return clock;
}

TEST(InputStream, ReplayingALongRecordingTakesNoMoreMemoryThanAShortOne) {
    const fs::path folder =
        fs::temp_directory_path() / ("zemvo-stream-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string short_file = (folder / "short.txt").string();
    const std::string long_file = (folder / "long.txt").string();
    const std::uint64_t short_end = write_recording(short_file, 1000);
    const std::uint64_t long_end = write_recording(long_file, 1'000'000);  // about 20 MB
    ASSERT_GT(fs::file_size(long_file), 15U << 20);

    int short_status = -1;
    int long_status = -1;
    const long short_kib = replay_peak_kib(short_file, short_end, short_status);
    const long long_kib = replay_peak_kib(long_file, long_end, long_status);
    fs::remove_all(folder);
    ASSERT_EQ(short_status, 0);
    ASSERT_EQ(long_status, 0);
    ASSERT_GT(short_kib, 0);
    // The long file is checked through and then replayed to its last line; holding it, or
    // any part growing with it, would show as some twenty megabytes.
    EXPECT_LT(long_kib, short_kib + 4096)
        << "peak " << short_kib << " KiB for the short recording, " << long_kib
        << " KiB for the long one";
}

// From a pipe too: the headless run reads its input once, as it goes, and keeps none of it
// to read again.
TEST(InputStream, ReplayingFromAPipeKeepsNoneOfIt) {
    const fs::path folder =
        fs::temp_directory_path() / ("zemvo-pipe-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "long.txt").string();
    const std::string fifo = (folder / "keys").string();
    const std::uint64_t end = write_recording(file, 1'000'000);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ifstream in(file, std::ios::binary);
        std::ofstream out(fifo, std::ios::binary);
        out << in.rdbuf();
    });
    int short_status = -1;
    int pipe_status = -1;
    const long short_kib = replay_peak_kib(file, 70000, short_status);
    const long pipe_kib = replay_peak_kib(fifo, end, pipe_status);
    writer.join();
    fs::remove_all(folder);
    ASSERT_EQ(short_status, 0);
    ASSERT_EQ(pipe_status, 0);
    EXPECT_LT(pipe_kib, short_kib + 4096) << "peak " << short_kib << " KiB for a few lines, "
                                          << pipe_kib << " KiB for twenty megabytes from a pipe";
}

// One endless line of digits from a pipe: refused at the line's bound, in the memory a short
// run takes, instead of being kept whole while it grows. (/dev/zero is refused at its first
// byte, a control character, so it is no line at all.)
TEST(InputStream, AnEndlessLineIsRefusedInConstantMemory) {
    const fs::path folder =
        fs::temp_directory_path() / ("zemvo-endless-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "short.txt").string();
    const std::string fifo = (folder / "endless").string();
    write_recording(file, 1000);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        // A write after the reader is gone fails with EPIPE, not a signal to the tests.
        std::signal(SIGPIPE, SIG_IGN);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const std::string digits(65536, '1');
        // Until the reader stops, or far past any bound (1 GiB).
        for (int i = 0; fd >= 0 && i < 16384; ++i) {
            if (::write(fd, digits.data(), digits.size()) < 0) {
                break;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    });
    int short_status = -1;
    int status = -1;
    const long short_kib = replay_peak_kib(file, 70000, short_status);
    const long kib = replay_peak_kib(fifo, 100000, status);
    writer.join();
    fs::remove_all(folder);
    ASSERT_EQ(short_status, 0);
    EXPECT_EQ(status, 2);
    EXPECT_LT(kib, short_kib + 4096)
        << "peak " << short_kib << " KiB for a few lines, " << kib << " KiB for an endless one";
}

}  // namespace
}  // namespace zemvo
