// SPDX-License-Identifier: GPL-2.0-or-later
// For now the replay is wired here over the one session builder; the game's own check of a
// recording takes its place once it is there.
#include "server/verify.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <ctime>
#include <sstream>

#include "app/options.hpp"
#include "app/session.hpp"
#include "machine/headless/input_file.hpp"
#include "screen/world.hpp"
#include "server/text.hpp"

namespace zemvo::server {

namespace {

// The newest recording format this server reads.
constexpr int newest_format = 1;
// After the last key the game runs on this long, so that a name confirmed by that key is
// saved and a game over it causes is reached (about 1.6 s at 25 us a unit).
constexpr std::uint64_t run_on_units = 65536;

bool valid_utf8_text(std::string_view text, std::size_t& bad_offset) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            bad_offset = i;
            return false;
        }
    }
    return is_utf8(text, &bad_offset);
}

std::size_t line_of(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        line += text[i] == '\n' ? 1 : 0;
    }
    return line;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

std::optional<unsigned> small_number(std::string_view word) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value > 1'000'000) {
        return std::nullopt;
    }
    return value;
}

std::string_view strip_colon(std::string_view word) {
    return !word.empty() && word.back() == ':' ? word.substr(0, word.size() - 1) : word;
}

// The header comments of a recording: "# zemvo recording 1", "# unit-us 25",
// "# start 2026-12-20T12:00:00Z". Other comments are the file's own business.
void read_statement(std::string_view comment, std::size_t line, Stated& stated) {
    const auto w = words(comment);
    if (w.empty()) {
        return;
    }
    std::optional<unsigned> format;
    if (w.size() >= 3 && w[0] == "zemvo" && w[1] == "recording") {
        format = small_number(w.size() >= 4 && w[2] == "format" ? w[3] : w[2]);
    } else if (w.size() == 2 && strip_colon(w[0]) == "format") {
        format = small_number(w[1]);
    }
    if (format) {
        if (static_cast<int>(*format) > newest_format) {
            throw Refusal("recording:" + std::to_string(line) + ": format " +
                          std::to_string(*format) + " is newer than this server reads (" +
                          std::to_string(newest_format) + ")");
        }
        stated.format = static_cast<int>(*format);
        return;
    }
    const std::string_view key = strip_colon(w[0]);
    if ((key == "unit-us" || key == "unit") && w.size() >= 2) {
        if (const auto unit = small_number(w[1]); unit && *unit > 0) {
            stated.unit_us = *unit;
        }
    } else if ((key == "start" || key == "date" || key == "started") && w.size() >= 2) {
        std::string date;
        for (const char c : w[1].substr(0, 40)) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == ':' ||
                c == '.' || c == '+' || c == 'T' || c == 'Z') {
                date += c;
            }
        }
        stated.date = date;
    }
}

// Every byte that reaches the record passes here: a confirmed name is saved at once, and the
// world then holds the player, the score and the slot the name went to.
class WatchedStore final : public BlockStore {
public:
    explicit WatchedStore(std::optional<Block> block) : block_(block) {}
    std::function<void()> on_write;
    bool read_block(Block& block) override {
        if (!block_) {
            return false;
        }
        block = *block_;
        return true;
    }
    bool write_block(const Block& block) override {
        block_ = block;
        if (on_write) {
            on_write();
        }
        return true;
    }

private:
    std::optional<Block> block_;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct ReplayWatch {
    const Session* session = nullptr;
    Verdict verdict;
    bool in_game = false;
    int games = 0;

    // A game is over once no player has a life left; its scores are final then.
    void look() {
        const World* world = session != nullptr ? session->world() : nullptr;
        if (world == nullptr) {
            return;
        }
        const WorldState& state = world->state;
        const bool playing = state.saved_lives[0] > 0 || state.saved_lives[1] > 0;
        if (in_game && !playing) {
            ++games;
            for (int player = 0; player <= state.last_player && player < 2; ++player) {
                verdict.results.push_back(
                    {games, player + 1, state.saved_scores[static_cast<std::size_t>(player)], {}});
            }
        }
        in_game = playing;
    }

    void name_saved() {
        look();
        const World* world = session->world();
        if (world == nullptr || games == 0) {
            return;
        }
        const WorldState& state = world->state;
        // The new entry stands highest among equal scores, so it is the first slot holding
        // its score.
        for (std::size_t place = 0; place < 10; ++place) {
            if (state.hs_scores[place] == state.score) {
                for (GameResult& result : verdict.results) {
                    if (result.game == games && result.player == state.current_player + 1) {
                        result.name = state.hs_names[place];
                    }
                }
                return;
            }
        }
    }
};

class VerifyFrontEnd final : public FrontEnd {
public:
    VerifyFrontEnd(ReplayWatch& watch, InputSchedule& input, std::uint64_t end_clock,
                   double cpu_limit)
        : watch_(watch),
          input_(input),
          end_clock_(end_clock),
          cpu_limit_(cpu_limit),
          cpu_start_(thread_cpu_seconds()) {}

    void clock_advanced(Machine& machine) override {
        input_.deliver_due(machine);
        watch_.look();
        if (input_.finished() && machine.clock() >= end_clock_) {
            ended = true;
            throw RunStopped{};
        }
        if ((++advances_ & 0xFFFU) == 0 && cpu_used() > cpu_limit_) {
            over_cpu = true;
            throw RunStopped{};
        }
    }
    double cpu_used() const { return thread_cpu_seconds() - cpu_start_; }

    bool ended = false;
    bool over_cpu = false;

private:
    ReplayWatch& watch_;
    InputSchedule& input_;
    std::uint64_t end_clock_;
    double cpu_limit_;
    double cpu_start_;
    std::uint64_t advances_ = 0;
};

// A file in memory with a name the session can open; closed when it goes.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view text) : fd_(memfd_create("recording", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error("cannot make a file in memory");
        }
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
            if (n <= 0) {
                ::close(fd_);
                throw std::runtime_error("cannot fill a file in memory");
            }
            written += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

}  // namespace

Stated check_submission(std::string_view text, const VerifyLimits& limits) {
    if (text.empty()) {
        throw Refusal("an empty body is no recording");
    }
    if (text.size() > limits.max_bytes) {
        throw Refusal("the recording is over " + std::to_string(limits.max_bytes >> 20) + " MiB");
    }
    std::size_t bad = 0;
    if (!valid_utf8_text(text, bad)) {
        throw Refusal("recording:" + std::to_string(line_of(text, bad)) +
                      ": not text (a control character or invalid UTF-8)");
    }
    Stated stated;
    std::size_t line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++line;
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view whole = text.substr(start, end - start);
        const std::size_t hash = whole.find('#');
        if (hash != std::string_view::npos && whole.find_first_not_of(" \t\r") == hash) {
            read_statement(whole.substr(hash + 1), line, stated);
        }
        start = end + 1;
    }
    std::string copy(text);
    std::istringstream in(copy);
    InputReader reader(in, "recording");
    InputEntry entry;
    std::size_t entries = 0;
    try {
        while (reader.next(entry)) {
            ++entries;
        }
    } catch (const InputError& error) {
        throw Refusal(error.what());
    }
    if (entries == 0 && !reader.directive().present) {
        throw Refusal("no keys and no block line: not a recording");
    }
    return stated;
}

Verdict replay_recording(std::string_view text, const VerifyLimits& limits) {
    Verdict verdict;
    try {
        // The file's block line becomes the record the run reads, held here so that each
        // save of a name is seen; the line itself is taken out of the copy replayed.
        std::string keys;
        keys.reserve(text.size());
        std::uint64_t last_key = 0;
        std::optional<Block> block;
        {
            std::string copy(text);
            std::istringstream in(copy);
            InputReader reader(in, "recording");
            InputEntry entry;
            while (reader.next(entry)) {
                last_key = entry.time;
            }
            block = reader.directive().block;
        }
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            const std::string_view line = text.substr(start, end - start);
            const auto w = words(line.substr(0, line.find('#')));
            if (!w.empty() && w[0] == "block") {
                keys += "#\n";
            } else {
                keys.append(line).push_back('\n');
            }
            start = end + 1;
        }
        if (last_key >= limits.max_clock) {
            verdict.reason = "over the clock bound: keys at clock " + std::to_string(last_key) +
                             ", the bound is " + std::to_string(limits.max_clock);
            verdict.final_clock = 0;
            return verdict;
        }

        MemoryFile file(keys);
        Options options;
        options.front_end = FrontEndChoice::headless;
        options.input = file.path();
        options.until = limits.max_clock;
        WatchedStore store(block);
        Session session(options, SessionKind::headless, &store);
        ReplayWatch watch;
        watch.session = &session;
        store.on_write = [&watch] { watch.name_saved(); };
        VerifyFrontEnd front_end(watch, *session.input(), last_key + run_on_units,
                                 limits.max_cpu_seconds);
        std::ostringstream messages;
        session.run(front_end, messages);
        verdict = std::move(watch.verdict);
        verdict.final_clock = session.machine()->clock();
        verdict.cpu_seconds = front_end.cpu_used();
        if (front_end.over_cpu) {
            verdict.results.clear();
            verdict.reason = "over the processor time bound of " +
                             std::to_string(static_cast<int>(limits.max_cpu_seconds)) + " s";
        } else if (!front_end.ended) {
            verdict.results.clear();
            verdict.reason = "over the clock bound of " + std::to_string(limits.max_clock);
        } else {
            verdict.verified = true;
        }
    } catch (const SessionError& error) {
        verdict = {};
        verdict.reason = error.what();
    } catch (const std::exception& error) {
        verdict = {};
        verdict.reason = std::string("the replay failed: ") + error.what();
    }
    return verdict;
}

}  // namespace zemvo::server
