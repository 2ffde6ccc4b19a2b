// SPDX-License-Identifier: GPL-2.0-or-later
// Recordings made once by an earlier build (tests/data/recordings) are checked by this one:
// every check line matches, the games come out as the file says they did, and a replay of
// the recording stops in the state the recorded game's kept dump holds. The check hash and
// the recording format are pinned by these files, not by what this build writes today.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.hpp"

namespace zemvo {
namespace {

const std::string folder = std::string(ZEMVO_TEST_DATA) + "/recordings/";

TEST(KeptRecordings, EachPassesItsCheckWithTheGamesItCarries) {
    for (const std::string name : {"title_only", "short_life", "boxed_in", "heart_on_player",
                                   "bonuses", "two_players", "threshold_wrap", "two_games"}) {
        const std::string path = folder + name + ".rec";
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::filesystem::exists(path));
        // What the file says: its checks, its end, the games the recording session saw.
        std::istringstream lines(testing::file_text(path));
        std::size_t checks = 0;
        std::string end;
        std::string games;
        for (std::string line; std::getline(lines, line);) {
            checks += line.rfind("# check ", 0) == 0 ? 1 : 0;
            if (line.rfind("# end ", 0) == 0) {
                end = line.substr(6);
            }
            if (line.rfind("# game ", 0) == 0) {
                games += line.substr(2) + "\n";
            }
        }
        ASSERT_GT(checks, 0U);
        ASSERT_FALSE(end.empty());
        const testing::Outcome check = testing::run_binary({"--check", path});
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_EQ(check.out, games + "verified to clock " + end + ": " + std::to_string(checks) +
                                 (checks == 1 ? " check" : " checks") + " matched\n");

        // The recorded game's kept dump at that stop is where the recording's replay stands.
        const std::string dump = std::string(ZEMVO_TEST_DATA) + "/games/" + name + ".";
        std::string kept_dump;
        for (const auto& candidate :
             std::filesystem::directory_iterator(ZEMVO_TEST_DATA "/games")) {
            const std::string file = candidate.path().string();
            if (file.rfind(dump, 0) == 0 && candidate.path().extension() == ".json") {
                const std::string clock = file.substr(dump.size(), file.size() - dump.size() - 5);
                const testing::Outcome replay = testing::run_binary(
                    {"--headless", "--until", clock, "--input", path, "--dump", "-"});
                EXPECT_EQ(replay.status, 0) << replay.err;
                EXPECT_EQ(replay.out, testing::file_text(file)) << file;
            }
        }
    }
}

}  // namespace
}  // namespace zemvo
