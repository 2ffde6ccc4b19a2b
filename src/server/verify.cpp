// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/verify.hpp"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <span>
#include <sstream>

#include "machine/stores/hex.hpp"
#include "recording/input_file.hpp"
#include "recording/recording_check.hpp"
#include "server/text.hpp"
#include "zemvo_version.hpp"

namespace zemvo::server {

namespace {

// Judges a recording in two stages: check_submission refuses a body that is empty, too large, not
// text or not readable line by line, and replay_recording plays it and turns the outcome into a
// verdict. Both read the lines through scan, which throws Refusal; the first lets it reach the
// caller, the second catches it and makes it the verdict's reason. The calls share no state but
// the cancel flag that the limits may point to.
bool plain_text(std::string_view text, std::size_t& bad_offset) {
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

// Characters outside the set are dropped, not refused, so "10:00 UTC" becomes "10:00UTC". Only the
// first 40 bytes are looked at, and a missing field gives an empty date.
std::string stated_date(const std::string* text) {
    std::string date;
    if (text != nullptr) {
        for (const char c : text->substr(0, 40)) {
            const auto u = static_cast<unsigned char>(c);
            if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || c == '-' || c == ':' ||
                c == '.' || c == '+') {
                date += c;
            }
        }
    }
    return date;
}

// Counts the calling thread alone, without its waits or the other workers, so two readings can be
// subtracted only when the same thread took both.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The body read as a stream where it lies: a copy (two, with a string stream's) of each
// body checked at once would double what the upload budget holds.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view text) {
        // Only read: the get area is never written through.
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

struct Scan {
    Stated stated;
    std::uint64_t last_time = 0;  // the end line's clock, or the last key's
};

// Where the canonical form of a game goes as it is made: a digest, or a text (for tests).
class IdentitySink {
public:
    explicit IdentitySink(std::string* text = nullptr) : text_(text) {
        if (text_ == nullptr) {
            context_ = EVP_MD_CTX_new();
            if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
                EVP_MD_CTX_free(context_);
                throw std::runtime_error("cannot start a SHA-256");
            }
        }
    }
    ~IdentitySink() { EVP_MD_CTX_free(context_); }
    IdentitySink(const IdentitySink&) = delete;
    IdentitySink& operator=(const IdentitySink&) = delete;
    void add(std::string_view part) {
        if (text_ != nullptr) {
            text_->append(part);
        } else if (EVP_DigestUpdate(context_, part.data(), part.size()) != 1) {
            throw std::runtime_error("cannot take a SHA-256");
        }
    }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (context_ == nullptr || EVP_DigestFinal_ex(context_, digest, &length) != 1) {
            return {};
        }
        std::string out;
        append_hex(out, std::span<const std::uint8_t>(digest, length));
        return out;
    }

private:
    std::string* text_;
    EVP_MD_CTX* context_ = nullptr;
};

void add_bytes(std::string& line, const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t byte : bytes) {
        line += ' ';
        append_hex(line, std::span<const std::uint8_t>(&byte, 1));
    }
}

// Reads every line as the replay will, without replaying, and gives the canonical form of
// its game to `identity`. The form is kept as it is: stored games are told apart by it.
Scan scan(std::string_view text, IdentitySink& identity) {
    ViewBuffer view(text);
    std::istream in(&view);
    InputReader reader(in, "recording");
    reader.take_checks(true);
    InputEntry entry;
    std::size_t entries = 0;
    // Key lines of one clock deliver their bytes in one go: they are one line of the game.
    // A check line stays a line of its own, where it stands: what it holds decides whether
    // the replay verifies, so two files that differ in one are two games.
    bool pending = false;  // a key line is being joined in `line`
    std::uint64_t pending_time = 0;
    std::string line;
    const auto flush = [&] {
        if (pending) {
            line += '\n';
            identity.add(line);
            line.clear();
            pending = false;
        }
    };
    identity.add("zemvo game 1\n");
    try {
        while (reader.next(entry)) {
            if (entry.check) {
                flush();
                std::string check = std::to_string(entry.time) + " check ";
                const std::uint64_t hash = entry.hash;
                for (int shift = 60; shift >= 0; shift -= 4) {
                    check += hex_digits[(hash >> static_cast<unsigned>(shift)) & 0xFU];
                }
                identity.add(check + '\n');
                continue;
            }
            ++entries;
            if (!pending || pending_time != entry.time) {
                flush();
                pending = true;
                pending_time = entry.time;
                line = std::to_string(entry.time);
            }
            add_bytes(line, entry.bytes);
        }
        flush();
    } catch (const InputError& error) {
        throw Refusal(error.what());
    }
    const RecordingHeader& header = reader.header();
    if (entries == 0 && !reader.directive().present) {
        throw Refusal("no keys and no block line: not a recording");
    }
    if (header.format > 0 && !header.end_clock) {
        throw Refusal("recording: the recording ends without its end line: it was cut short");
    }
    Scan result;
    result.stated.format = header.format;
    if (const std::string* unit = header.field("unit-us")) {
        const auto unit_ns = unit_ns_of(*unit);
        if (!unit_ns) {
            throw Refusal("recording: the stated unit \"" + log_safe(*unit) +
                          "\" is none the game plays at (microseconds with up to three "
                          "decimals, more than 0, at most 1000000)");
        }
        result.stated.unit_ns = *unit_ns;
    }
    result.stated.date = stated_date(header.field("started"));
    result.last_time = std::max(reader.last_time(), header.end_clock.value_or(0));

    // After the keys, once every line is read: the format, the unit, the block and the end.
    std::string tail = "format " + std::to_string(header.format) + "\nunit-ns " +
                       std::to_string(result.stated.unit_ns) + "\nblock ";
    if (!reader.directive().present) {
        tail += "absent";
    } else if (!reader.directive().block) {
        tail += "none";
    } else {
        append_hex(tail, *reader.directive().block);
    }
    tail += "\nend " + (header.end_clock ? std::to_string(*header.end_clock) : "absent") + "\n";
    identity.add(tail);
    return result;
}

Scan scan(std::string_view text) {
    IdentitySink digest;
    Scan result = scan(text, digest);
    result.stated.game = digest.hex();
    return result;
}

}  // namespace

std::string game_identity_text(std::string_view text) {
    std::string out;
    IdentitySink sink(&out);
    scan(text, sink);
    return out;
}

Stated check_submission(std::string_view text, const VerifyLimits& limits) {
    if (text.empty()) {
        throw Refusal("an empty body is no recording");
    }
    if (text.size() > limits.max_bytes) {
        throw Refusal("the recording is over " + std::to_string(limits.max_bytes >> 20) + " MiB");
    }
    std::size_t bad = 0;
    // Control characters are looked for in the whole body before UTF-8 is checked, so with both
    // faults the line named is the control character's, even when the invalid bytes come first.
    if (!plain_text(text, bad)) {
        throw Refusal("recording:" + std::to_string(line_of(text, bad)) +
                      ": not text (a control character or invalid UTF-8)");
    }
    return scan(text).stated;
}

Verdict replay_recording(std::string_view text, const VerifyLimits& limits) {
    Verdict verdict;
    verdict.version = ZEMVO_VERSION;
    const double start = thread_cpu_seconds();
    try {
        // Keys or an end past the clock bound: the replay would only stop at the bound.
        const Scan scanned = scan(text);
        if (scanned.last_time > limits.max_clock) {
            verdict.reason = "over the clock bound: the recording runs to clock " +
                             std::to_string(scanned.last_time) + ", the bound is " +
                             std::to_string(limits.max_clock);
            return verdict;
        }
        RecordingLimits bounds;
        bounds.max_bytes = limits.max_bytes;
        bounds.max_clock = limits.max_clock;
        bounds.max_processor_time = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(limits.max_cpu_seconds));
        bounds.cancel = limits.cancel;
        const RecordingReport report = check_recording(text, bounds);
        verdict.final_clock = report.clock;
        switch (report.outcome) {
        case RecordingOutcome::verified:
            verdict.verified = true;
            for (const PlayerResult& result : report.games) {
                // A game cut short by the end of the recording has no final score.
                if (result.finished) {
                    verdict.results.push_back(
                        {result.game, result.player, result.score, result.name});
                }
            }
            break;
        case RecordingOutcome::check_failed:
            verdict.reason = report.message;
            break;
        case RecordingOutcome::over_clock_bound:
            verdict.reason = "over the clock bound of " + std::to_string(limits.max_clock);
            break;
        case RecordingOutcome::over_time_bound:
            verdict.cancelled = limits.cancel != nullptr && limits.cancel->load();
            verdict.reason = "over the processor time bound of " +
                             std::to_string(static_cast<int>(limits.max_cpu_seconds)) + " s";
            break;
        case RecordingOutcome::malformed:
            verdict.reason = report.message;
            break;
        }
    } catch (const Refusal& refusal) {
        verdict.reason = refusal.what();
    } catch (const std::exception& error) {
        verdict.reason = std::string("the replay failed: ") + error.what();
    }
    verdict.cpu_seconds = thread_cpu_seconds() - start;
    return verdict;
}

}  // namespace zemvo::server
