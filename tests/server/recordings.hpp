// SPDX-License-Identifier: GPL-2.0-or-later
// Real recordings for the server's tests: the recorded games' input files played headless
// by the game itself with --record, past their last key until the title is back, so each
// game in them is played to its end.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

#include "scratch_folder.hpp"
#include "server/server_process.hpp"

namespace zemvo::testing {

inline const std::string games_folder = std::string(ZEMVO_TEST_DATA) + "/games/";

// The recording of an input file's game(s), played to `until`; made once per test program.
inline std::string recording_of(const std::string& input_text, std::uint64_t until) {
    static std::map<std::pair<std::string, std::uint64_t>, std::string> made;
    const auto key = std::make_pair(input_text, until);
    if (const auto found = made.find(key); found != made.end()) {
        return found->second;
    }
    ScratchFolder folder;
    const std::string input = folder.file("input.txt", input_text);
    const std::string output = folder.path("game.rec");
    const std::string command = std::string(ZEMVO_BINARY) + " --headless --input " + input +
                                " --until " + std::to_string(until) + " --record " + output +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("zemvo could not record " + input);
    }
    return made[key] = read_text(output);
}

// Two players, ADAM 321 and LISA 339.
inline std::string two_players_recording() {
    return recording_of(read_text(games_folder + "two_players.txt"), 20000000);
}
// Two games of one player, JACK 283 and JILL 521.
inline std::string two_games_recording() {
    return recording_of(read_text(games_folder + "two_games.txt"), 24000000);
}

// Another game of the same keys: its recording ends `later` units after the original's, so
// that it is a game of its own (the end clock is part of a game), with the same results.
inline std::string variant_of(const std::string& recording, int later) {
    const std::size_t at = recording.find("\n# end ") + 7;
    const std::size_t end = recording.find('\n', at);
    const std::uint64_t clock = std::stoull(recording.substr(at, end - at));
    return recording.substr(0, at) + std::to_string(clock + static_cast<std::uint64_t>(later)) +
           recording.substr(end);
}

// Another file of the same game: a header line of its own after the format line.
inline std::string copy_of(const std::string& recording, int copy) {
    const std::size_t first = recording.find('\n') + 1;
    return recording.substr(0, first) + "# copy " + std::to_string(copy) + "\n" +
           recording.substr(first);
}

}  // namespace zemvo::testing
