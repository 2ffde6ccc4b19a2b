// SPDX-License-Identifier: GPL-2.0-or-later
// Whole games played headless from the input files in tests/data/flow, looked at through the
// dump of the run as the command line would write it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"

namespace zemvo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string data_folder = std::string(ZEMVO_TEST_DATA) + "/flow/";

Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The few things of a dump these tests look at.
struct Dump {
    explicit Dump(std::string text) : json(std::move(text)) {
        page = from_hex(string_field("page"));
        record_block = from_hex(string_field("record_block"));
    }
    // What follows "name": in the dump, or npos.
    std::size_t value_at(const std::string& name) const {
        const std::string key = "\"" + name + "\":";
        const std::size_t at = json.find(key);
        return at == std::string::npos ? at : at + key.size();
    }
    std::string string_field(const std::string& name) const {
        const std::size_t at = value_at(name);
        if (at == std::string::npos || json[at] != '"') {
            return {};
        }
        return json.substr(at + 1, json.find('"', at + 1) - at - 1);
    }
    long number(const std::string& name) const {
        const std::size_t at = value_at(name);
        return at == std::string::npos ? -1 : std::stol(json.substr(at, 12));
    }
    // Every number of an array (of arrays), flattened.
    std::vector<long> numbers(const std::string& name) const {
        std::vector<long> values;
        std::size_t at = value_at(name);
        if (at == std::string::npos || json[at] != '[') {
            return values;
        }
        int depth = 0;
        std::string digits;
        for (; at < json.size(); ++at) {
            const char c = json[at];
            if ((c >= '0' && c <= '9') || c == '-') {
                digits += c;
                continue;
            }
            if (!digits.empty()) {
                values.push_back(std::stol(digits));
                digits.clear();
            }
            depth += c == '[' ? 1 : c == ']' ? -1 : 0;
            if (depth == 0) {
                break;
            }
        }
        return values;
    }
    char at(int row, int column) const {
        return static_cast<char>(page.at(static_cast<std::size_t>(row * 80 + column * 2)));
    }
    std::string text(int row, int column, int length) const {
        std::string s;
        for (int i = 0; i < length; ++i) {
            s += at(row, column + i);
        }
        return s;
    }

    std::string json;
    Bytes page;
    Bytes record_block;
};

Dump run(const std::optional<std::string>& input, std::uint64_t until,
         const std::optional<std::string>& scores) {
    Options options;
    options.front_end = FrontEndChoice::headless;
    options.until = until;
    options.input = input;
    options.scores = scores;
    options.dump = "-";
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_headless(options, out, err), exit_done) << err.str();
    EXPECT_EQ(err.str(), "");
    return Dump(out.str());
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zemvo-flow-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string{};
    }
    ~TempFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HeadlessGame, OnePlayersNameIsSavedAndTheNextRunShowsItOnTheTitle) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string scores = folder.path() + "/scores";

    // The record does not exist yet: the first title shows the built-in table.
    const Dump first_title = run(data_folder + "one_player_game.txt", 69000, scores);
    EXPECT_EQ(first_title.text(6, 28, 10), "00100 Tova");
    EXPECT_EQ(first_title.text(15, 28, 10), "00010 Tova");
    EXPECT_FALSE(fs::exists(scores));

    // The game runs to its end, the name is typed, and the run comes back round to the
    // player-count prompt of the next game.
    const Dump played = run(data_folder + "one_player_game.txt", 40'000'000, scores);
    EXPECT_EQ(played.text(12, 5, 30), "Number of Players - <1> or <2>");
    const std::vector<long> hs_scores = played.numbers("hs_scores");
    const std::vector<long> hs_names = played.numbers("hs_names");
    ASSERT_EQ(hs_scores.size(), 12U);
    ASSERT_EQ(hs_names.size(), 48U);
    int slot = -1;
    for (int i = 0; i < 10; ++i) {
        if (hs_names[4 * i] == 'Z' && hs_names[4 * i + 1] == 'E' && hs_names[4 * i + 2] == 'M' &&
            hs_names[4 * i + 3] == 'V') {
            slot = i;
        }
    }
    ASSERT_GE(slot, 0) << "ZEMV is not in the top ten";
    const long score = hs_scores[static_cast<std::size_t>(slot)];
    EXPECT_GT(score, 10) << "a name entered for a score that did not reach the table";
    EXPECT_GE(played.number("high_score"), score);

    // The record on disk is the block of the run, the entry in it.
    const Bytes saved = file_bytes(scores);
    ASSERT_EQ(saved.size(), 512U);
    EXPECT_EQ(saved, played.record_block);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 26),
              std::string("Zemvo High Scores - Wenlo", 26));

    // A new run reads the record and shows the entry on its first title; the high score since
    // start-up is 0 all the same.
    const Dump next = run(std::nullopt, 200'000, scores);
    char digits[6];
    std::snprintf(digits, sizeof digits, "%05ld", score);
    EXPECT_EQ(next.text(6 + slot, 28, 10), std::string(digits) + " ZEMV");
    EXPECT_EQ(next.text(0, 23, 5), "00000");
    EXPECT_EQ(next.number("high_score"), 0);
    EXPECT_EQ(file_bytes(scores), saved) << "a run without a game wrote the record";
}

TEST(HeadlessGame, TwoPlayersTakeTheirTurnsInTurn) {
    const std::string input = data_folder + "two_player_game.txt";
    struct Look {
        std::uint64_t clock;
        char player;
        char lives;
    };
    // Just before each "Ready" is answered.
    const Look looks[] = {
        {89'999, '1', '2'},     {9'999'999, '2', '2'},  {19'999'999, '1', '1'},
        {29'999'999, '2', '1'}, {39'999'999, '1', '0'}, {49'999'999, '2', '0'},
    };
    for (const Look& look : looks) {
        const Dump dump = run(input, look.clock, std::nullopt);
        EXPECT_EQ(dump.text(12, 17, 5), "Ready") << "at " << look.clock;
        EXPECT_EQ(dump.text(10, 16, 6), "Player") << "at " << look.clock;
        EXPECT_EQ(dump.at(10, 23), look.player) << "at " << look.clock;
        EXPECT_EQ(dump.at(0, 8), look.lives) << "at " << look.clock;
        EXPECT_EQ(dump.number("current_player"), look.player - '1') << "at " << look.clock;
    }
    // After the sixth life nobody has lives left: no score reached the table, so the game
    // goes straight back to the title.
    const Dump end = run(input, 59'999'999, std::nullopt);
    EXPECT_EQ(end.text(21, 3, 22), "Press any key to begin");
    EXPECT_EQ(end.numbers("saved_lives"), (std::vector<long>{0, 0}));
}

}  // namespace
}  // namespace zemvo
