// SPDX-License-Identifier: GPL-2.0-or-later
// What the server believes of a recording: only what replaying its keys headless gives. The
// scores a file claims are never read; the file's own statements that no replay can check
// (the delay unit it was played at, the date) are kept beside the results as stated.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "recording/delay_unit.hpp"
#include "recording/recording_check.hpp"

namespace zemvo::server {

struct VerifyLimits {
    std::size_t max_bytes = std::size_t{16} << 20;
    // The bounds `zemvo --check` keeps too (recording/recording_check.hpp).
    std::uint64_t max_clock = default_check_max_clock;
    double max_cpu_seconds = default_check_max_cpu_seconds;
    // Set by another thread to give the replay up (the server stopping).
    const std::atomic<bool>* cancel = nullptr;
};

// A file refused before it is stored: not a recording, or one this server cannot read.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the file says of itself, unproven.
struct Stated {
    int format = 0;                  // 0: a plain input file without a header
    std::uint64_t unit_ns = 25'000;  // the delay unit it says it was played at, exactly
    std::string date;                // when it says the play started (UTC), or empty
    // The game's identity: the SHA-256 (hex) of what decides its replay and its table, in
    // one canonical form (game_identity_text). Two files of one game have the same.
    std::string game;
};

// Checks a submitted body as a whole, without replaying it: its size, its bytes (text, valid
// UTF-8, no control characters but tabs and line ends), every line as an input file's or a
// recording's, its format, its end line. Throws Refusal with one sentence saying what is
// wrong (with the line where there is one).
Stated check_submission(std::string_view text, const VerifyLimits& limits);

// The canonical form of a file's game, the text its identity is the digest of: its format,
// its stated unit, its block line, its end line and its timed lines (named keys as their
// bytes, key lines of one clock joined, check lines as they stand). Comments, the other
// header lines and the result lines (never read) are left out, so that a changed comment or
// a header line added makes no new game. Throws Refusal.
std::string game_identity_text(std::string_view text);

// One player's game, as the replay played it to its game over and back to the title.
struct GameResult {
    int game = 0;    // 1 for the first game of the recording
    int player = 0;  // 1 or 2
    std::uint16_t score = 0;
    // The four bytes typed at the name entry, when the player's own table asked for one and
    // the name was confirmed.
    std::optional<std::array<std::uint8_t, 4>> name;
};

struct Verdict {
    bool verified = false;
    bool cancelled = false;  // given up: no verdict, the recording stays queued
    std::string reason;      // why not, when not verified
    std::vector<GameResult> results;
    std::uint64_t final_clock = 0;
    double cpu_seconds = 0.0;
    std::string version;  // of the zemvo whose replay this is
};

// Replays a checked recording headless within the limits, through the game's own check of a
// recording (check_recording), and takes the games it brought to their end. Never throws
// for the file's sake: a replay over a bound, or one that parts from its check lines, is a
// verdict.
Verdict replay_recording(std::string_view text, const VerifyLimits& limits);

}  // namespace zemvo::server
