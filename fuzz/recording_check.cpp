// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: check_recording on any bytes, as a program that takes recordings from others
// calls it, within bounds on the clock and the processor time. It must come back with a
// report -- never crash, hang or hold more than the bounds allow -- whose message names the
// recording and its line where it has one, and whose games are games.
#include "recording/recording_check.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "harness.hpp"

namespace {

using namespace zemvo;

constexpr const char* name = "fuzz.rec";

bool names_the_recording(const std::string& message) {
    const std::size_t prefix = std::strlen(name);
    return message.compare(0, prefix, name) == 0 && message.size() > prefix + 2 &&
           message[prefix] == ':';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RecordingLimits limits;
    limits.max_bytes = 1U << 20;
    limits.max_clock = 4'194'304;  // about a hundred seconds of play
    limits.max_processor_time = std::chrono::seconds(2);
    const RecordingReport report = check_recording(text, limits, name);
    switch (report.outcome) {
    case RecordingOutcome::verified:
    case RecordingOutcome::over_clock_bound:
    case RecordingOutcome::over_time_bound:
        if (!report.message.empty()) {
            fuzz::fault(("a message without a fault: " + report.message).c_str());
        }
        break;
    case RecordingOutcome::check_failed:
    case RecordingOutcome::malformed:
        if (!names_the_recording(report.message)) {
            fuzz::fault(("a message that names no recording: " + report.message).c_str());
        }
        break;
    }
    if (report.outcome != RecordingOutcome::malformed && report.clock > limits.max_clock + 65536) {
        fuzz::fault(
            ("the replay ran past its clock bound: " + std::to_string(report.clock)).c_str());
    }
    int last_game = 0;
    for (const PlayerResult& result : report.games) {
        if (result.game < last_game || result.game < 1 || result.player < 1 || result.player > 2) {
            fuzz::fault(("a game that is no game: " + result_line(result)).c_str());
        }
        last_game = result.game;
    }
    return 0;
}
