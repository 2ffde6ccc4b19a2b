// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/verify.hpp"

#include <charconv>
#include <cmath>
#include <ctime>
#include <sstream>

#include "app/recording_check.hpp"
#include "machine/headless/input_file.hpp"
#include "server/text.hpp"

namespace zemvo::server {

namespace {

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

// "25", "12.5": the stated unit in whole microseconds (rounded), 25 when it says none.
unsigned stated_unit_us(const std::string* text) {
    if (text == nullptr) {
        return 25;
    }
    double value = 0;
    std::istringstream in(*text);
    in.imbue(std::locale::classic());
    if (!(in >> value) || value < 0.5 || value > 1e6) {
        return 25;
    }
    return static_cast<unsigned>(std::lround(value));
}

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

// Reads every line as the replay will, without replaying.
Scan scan(std::string_view text) {
    ViewBuffer view(text);
    std::istream in(&view);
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
    const RecordingHeader& header = reader.header();
    if (entries == 0 && !reader.directive().present) {
        throw Refusal("no keys and no block line: not a recording");
    }
    if (header.format > 0 && !header.end_clock) {
        throw Refusal("recording: the recording ends without its end line: it was cut short");
    }
    Scan result;
    result.stated.format = header.format;
    result.stated.unit_us = stated_unit_us(header.field("unit-us"));
    result.stated.date = stated_date(header.field("started"));
    result.last_time = std::max(reader.last_time(), header.end_clock.value_or(0));
    return result;
}

}  // namespace

Stated check_submission(std::string_view text, const VerifyLimits& limits) {
    if (text.empty()) {
        throw Refusal("an empty body is no recording");
    }
    if (text.size() > limits.max_bytes) {
        throw Refusal("the recording is over " + std::to_string(limits.max_bytes >> 20) + " MiB");
    }
    std::size_t bad = 0;
    if (!plain_text(text, bad)) {
        throw Refusal("recording:" + std::to_string(line_of(text, bad)) +
                      ": not text (a control character or invalid UTF-8)");
    }
    return scan(text).stated;
}

Verdict replay_recording(std::string_view text, const VerifyLimits& limits) {
    Verdict verdict;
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
