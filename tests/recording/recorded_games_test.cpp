// SPDX-License-Identifier: GPL-2.0-or-later
// Recorded games: each input file in tests/data/games is replayed headless by the built
// program to the stop clocks that games.txt lists for it, and every dump must be the one kept
// beside the file, field for field. Each game is also checked, in its kept dumps alone, for
// the moment it was recorded to show, so that a dump that was wrong when it was kept does
// not pass for right. tools/update-recorded-games keeps the dumps.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "json_reader.hpp"
#include "run_binary.hpp"
#include "screen/glyphs.hpp"
#include "screen/world_state.hpp"

namespace zemvo {
namespace {

using testing::JsonReader;
using testing::JsonValue;

const std::string games_folder = std::string(ZEMVO_TEST_DATA) + "/games/";

struct Game {
    std::string name;
    std::string moment;
    std::vector<std::uint64_t> clocks;
};

// games.txt: a line a game, its name, its moment and its stop clocks; # starts a comment.
std::vector<Game> read_games() {
    std::ifstream in(games_folder + "games.txt");
    if (!in) {
        throw std::runtime_error("cannot read " + games_folder + "games.txt");
    }
    std::vector<Game> games;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        Game game;
        if (!(words >> game.name)) {
            continue;
        }
        std::uint64_t clock = 0;
        if (!(words >> game.moment >> clock)) {
            throw std::runtime_error("games.txt: no moment or no clock for " + game.name);
        }
        do {
            game.clocks.push_back(clock);
        } while (words >> clock);
        if (!words.eof()) {
            throw std::runtime_error("games.txt: a stop clock of " + game.name + " is no number");
        }
        games.push_back(game);
    }
    return games;
}

const std::vector<Game>& games() {
    static const std::vector<Game> all = read_games();
    return all;
}

std::string kept_path(const std::string& name, std::uint64_t clock) {
    return games_folder + name + "." + std::to_string(clock) + ".json";
}

// ---- Where two dumps part.

bool hex_text(const std::string& text) {
    return text.size() % 2 == 0 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string shown(const JsonValue& v) {
    switch (v.kind) {
    case JsonValue::Kind::null:
        return "null";
    case JsonValue::Kind::boolean:
        return v.boolean ? "true" : "false";
    case JsonValue::Kind::number:
        return std::to_string(v.number);
    case JsonValue::Kind::string:
        return "\"" + (v.text.size() > 20 ? v.text.substr(0, 20) + "..." : v.text) + "\"";
    case JsonValue::Kind::array:
        return "an array of " + std::to_string(v.items.size());
    case JsonValue::Kind::object:
        return "an object";
    }
    return "?";
}

// The first field, in the kept dump's order, whose value differs: its path and both values.
// Strings of hex digits (the page, the record) are told apart byte by byte.
std::optional<std::string> first_difference(const JsonValue& kept, const JsonValue& run,
                                            const std::string& path) {
    const auto differs = [&](const std::string& at, const std::string& a, const std::string& b) {
        return std::optional<std::string>(at + ": kept " + a + ", replayed " + b);
    };
    if (kept.kind != run.kind) {
        return differs(path, shown(kept), shown(run));
    }
    switch (kept.kind) {
    case JsonValue::Kind::null:
        return std::nullopt;
    case JsonValue::Kind::boolean:
        return kept.boolean == run.boolean ? std::nullopt : differs(path, shown(kept), shown(run));
    case JsonValue::Kind::number:
        return kept.number == run.number ? std::nullopt : differs(path, shown(kept), shown(run));
    case JsonValue::Kind::string: {
        if (kept.text == run.text) {
            return std::nullopt;
        }
        std::size_t at = 0;
        while (at < kept.text.size() && at < run.text.size() && kept.text[at] == run.text[at]) {
            ++at;
        }
        if (!hex_text(kept.text) || !hex_text(run.text)) {
            return differs(path + "[" + std::to_string(at) + "]", shown(kept), shown(run));
        }
        const std::size_t byte = at / 2;
        const auto byte_of = [byte](const std::string& text) {
            return 2 * byte + 2 <= text.size() ? text.substr(2 * byte, 2) : std::string("none");
        };
        std::string where = path + "[" + std::to_string(byte) + "]";
        if (path == "page") {
            where += " (row " + std::to_string(byte / row_bytes) + ", column " +
                     std::to_string(byte % row_bytes / 2) +
                     (byte % 2 == 0 ? ", character)" : ", attribute)");
        }
        return differs(where, byte_of(kept.text), byte_of(run.text));
    }
    case JsonValue::Kind::array: {
        for (std::size_t i = 0; i < kept.items.size() && i < run.items.size(); ++i) {
            if (auto d = first_difference(kept.items[i], run.items[i],
                                          path + "[" + std::to_string(i) + "]")) {
                return d;
            }
        }
        return kept.items.size() == run.items.size()
                   ? std::nullopt
                   : differs(path, std::to_string(kept.items.size()) + " items",
                             std::to_string(run.items.size()));
    }
    case JsonValue::Kind::object: {
        const std::string prefix = path.empty() ? "" : path + ".";
        for (const std::string& name : kept.field_order) {
            if (!run.has(name)) {
                return differs(prefix + name, shown(kept[name]), "nothing");
            }
            if (auto d = first_difference(kept[name], run[name], prefix + name)) {
                return d;
            }
        }
        for (const std::string& name : run.field_order) {
            if (!kept.has(name)) {
                return differs(prefix + name, "nothing", shown(run[name]));
            }
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::string read_kept(const std::string& path) {
    std::string text = testing::file_text(path);
    if (text.empty()) {
        throw std::runtime_error("no kept dump " + path +
                                 " (tools/update-recorded-games --write makes it)");
    }
    return text;
}

// ---- Each game replayed to each of its clocks.

struct Stop {
    std::string game;
    std::uint64_t clock;
};

std::vector<Stop> stops() {
    std::vector<Stop> all;
    for (const Game& game : games()) {
        for (const std::uint64_t clock : game.clocks) {
            all.push_back({game.name, clock});
        }
    }
    return all;
}

void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.game << " at " << stop.clock; }

class RecordedGame : public ::testing::TestWithParam<Stop> {};

TEST_P(RecordedGame, ReplaysToTheKeptDump) {
    const Stop& stop = GetParam();
    const JsonValue kept = JsonReader::parse(read_kept(kept_path(stop.game, stop.clock)));
    const testing::Outcome run =
        testing::run_binary({"--headless", "--until", std::to_string(stop.clock), "--input",
                             games_folder + stop.game + ".txt", "--dump", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    if (const auto difference = first_difference(kept, JsonReader::parse(run.out), "")) {
        ADD_FAILURE() << stop.game << " stopped at " << stop.clock
                      << " parts from its kept dump at " << *difference;
    }
}

INSTANTIATE_TEST_SUITE_P(RecordedGames, RecordedGame, ::testing::ValuesIn(stops()),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                             return info.param.game + "_" + std::to_string(info.param.clock);
                         });

// ---- The moment of each game, in its kept dumps.

struct Kept {
    std::uint64_t stop;
    JsonValue dump;

    std::int64_t field(const std::string& name) const { return dump["world"][name].number; }
    std::vector<std::int64_t> fields(const std::string& name) const {
        return dump["world"][name].numbers();
    }
    std::uint8_t byte(std::size_t offset) const {
        return static_cast<std::uint8_t>(
            std::stoi(dump["page"].text.substr(2 * offset, 2), nullptr, 16));
    }
    std::uint8_t char_at(std::int64_t cell) const { return byte(static_cast<std::size_t>(cell)); }
    bool shows(int row, int column, const std::string& text) const {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (char_at(cell_at(row, column + static_cast<int>(i))) !=
                static_cast<std::uint8_t>(text[i])) {
                return false;
            }
        }
        return true;
    }
    bool title() const { return shows(21, 3, "Press any key to begin"); }
    bool ready() const { return shows(12, 17, "Ready"); }
    bool alive() const { return field("player_dead") == 0; }
    std::string name(std::size_t slot) const {
        std::string text;
        for (const std::int64_t c : dump["world"]["hs_names"][slot].numbers()) {
            text += static_cast<char>(c);
        }
        return text;
    }
};

using Dumps = std::vector<Kept>;

// The first kept dump that passes `test`, or null.
const Kept* first_where(const Dumps& dumps, const std::function<bool(const Kept&)>& test) {
    for (const Kept& k : dumps) {
        if (test(k)) {
            return &k;
        }
    }
    return nullptr;
}

bool creature(std::uint8_t c) { return c == HEART || c == CLUB || c == SMILEY; }

// What each moment named in games.txt must show.
const std::map<std::string, std::function<void(const Dumps&)>>& moment_checks() {
    static const std::map<std::string, std::function<void(const Dumps&)>> checks{
        // No key at all: no game is ever set up, the table stays as it started, and the
        // title is on the screen at the end.
        {"no_game",
         [](const Dumps& dumps) {
             for (const Kept& k : dumps) {
                 SCOPED_TRACE(k.stop);
                 EXPECT_EQ(k.fields("saved_lives"), (std::vector<std::int64_t>{0, 0}));
                 EXPECT_EQ(k.fields("saved_thresholds"), (std::vector<std::int64_t>{0, 0}));
                 EXPECT_EQ(k.field("score"), 0);
                 EXPECT_EQ(k.fields("hs_scores"), dumps.front().fields("hs_scores"));
             }
             EXPECT_TRUE(dumps.back().title());
         }},
        // Killed standing at the start cell by the club running along its row, then the
        // next life waits at "Ready" with one life fewer.
        {"club_at_start",
         [](const Dumps& dumps) {
             ASSERT_TRUE(dumps.front().alive());
             for (const Kept& k : dumps) {
                 EXPECT_EQ(k.field("player_pos"), player_start) << k.stop;
                 EXPECT_EQ(k.field("score"), 0) << k.stop;
             }
             const Kept* dead = first_where(dumps, [](const Kept& k) { return !k.alive(); });
             ASSERT_NE(dead, nullptr);
             EXPECT_EQ(dead->field("club_pos"), player_start);
             EXPECT_EQ(dead->char_at(player_start), CLUB);
             EXPECT_TRUE(dumps.back().ready());
             EXPECT_EQ(dumps.back().fields("saved_lives")[0],
                       dumps.front().fields("saved_lives")[0] - 1);
         }},
        // Dead with the arrow still standing and no free neighbour, and nothing beside him
        // that could have caught him.
        {"boxed_in",
         [](const Dumps& dumps) {
             ASSERT_TRUE(dumps.front().alive());
             const Kept* dead = first_where(dumps, [](const Kept& k) { return !k.alive(); });
             ASSERT_NE(dead, nullptr);
             const std::int64_t player = dead->field("player_pos");
             EXPECT_TRUE(in_player_range(dead->char_at(player)));
             for (const int delta : {delta_up, delta_left, delta_right, delta_down}) {
                 const std::uint8_t c = dead->char_at(player + delta);
                 SCOPED_TRACE(delta);
                 EXPECT_NE(c, EMPTY);
                 EXPECT_NE(c, SHOT);
                 EXPECT_FALSE(creature(c));
             }
         }},
        // A file of more than 4096 timed lines and no block line, read whole: its last line
        // presses Up, which is not held just before it and is at the last stop.
        {"keys_to_the_end",
         [](const Dumps& dumps) {
             ASSERT_GE(dumps.size(), 2U);
             EXPECT_EQ(dumps[dumps.size() - 2].fields("held_keys")[HeldKey::held_up], 0);
             EXPECT_EQ(dumps.back().fields("held_keys")[HeldKey::held_up], 1);
             EXPECT_NE(dumps.front().field("score"), dumps.back().field("score"));
         }},
        // A heart falling while he lives, then dead with the heart in his cell.
        {"heart_on_player",
         [](const Dumps& dumps) {
             ASSERT_TRUE(dumps.front().alive());
             EXPECT_EQ(dumps.front().field("heart_active"), 1);
             const Kept* dead = first_where(dumps, [](const Kept& k) { return !k.alive(); });
             ASSERT_NE(dead, nullptr);
             EXPECT_EQ(dead->field("heart_active"), 1);
             EXPECT_EQ(dead->field("heart_pos"), dead->field("player_pos"));
             EXPECT_EQ(dead->char_at(dead->field("player_pos")), HEART);
             EXPECT_TRUE(dumps.back().ready());
         }},
        // The threshold moves on by 5000 twice, each time with the score past it and a
        // smiley placed, and the score ends past 10000.
        {"two_bonuses",
         [](const Dumps& dumps) {
             EXPECT_EQ(dumps.front().field("bonus_threshold"), 5000);
             int moves = 0;
             for (std::size_t i = 1; i < dumps.size(); ++i) {
                 const Kept& k = dumps[i];
                 const std::int64_t before = dumps[i - 1].field("bonus_threshold");
                 const std::int64_t after = k.field("bonus_threshold");
                 SCOPED_TRACE(k.stop);
                 if (after != before) {
                     ++moves;
                     EXPECT_EQ(after, before + 5000);
                     EXPECT_GE(k.field("score"), before);
                     EXPECT_EQ(k.field("smiley_active"), 1);
                 }
             }
             EXPECT_EQ(moves, 2);
             EXPECT_GE(dumps.back().field("score"), 10000);
         }},
        // Both players' scores in the top ten under the names they typed, Backspaces taken
        // into account (two_players.txt types ADAM and LISA), and the title after.
        {"both_names",
         [](const Dumps& dumps) {
             EXPECT_NE(first_where(dumps,
                                   [](const Kept& k) {
                                       return k.shows(12, 2, "New High: Enter your name");
                                   }),
                       nullptr);
             const Kept& last = dumps.back();
             EXPECT_TRUE(last.title());
             const std::vector<std::string> typed{"ADAM", "LISA"};
             for (std::size_t player = 0; player < typed.size(); ++player) {
                 SCOPED_TRACE(player);
                 const std::int64_t score = last.fields("saved_scores")[player];
                 bool found = false;
                 for (std::size_t slot = 0; slot < 10; ++slot) {
                     found = found || (last.fields("hs_scores")[slot] == score &&
                                       last.name(slot) == typed[player]);
                 }
                 EXPECT_TRUE(found) << typed[player] << " with " << score;
             }
         }},
        // The 16-bit threshold wraps: from one kept dump to the next it falls, from a top
        // threshold that the score has passed.
        {"threshold_wraps",
         [](const Dumps& dumps) {
             bool wrapped = false;
             for (std::size_t i = 1; i < dumps.size(); ++i) {
                 const std::int64_t before = dumps[i - 1].field("bonus_threshold");
                 if (dumps[i].field("bonus_threshold") < before) {
                     wrapped = true;
                     EXPECT_GE(before, 60000) << dumps[i].stop;
                     EXPECT_GE(dumps[i].field("score"), before) << dumps[i].stop;
                 }
             }
             EXPECT_TRUE(wrapped);
         }},
        // The title, a game, the title again, a game: each game over adds to the table.
        {"title_twice",
         [](const Dumps& dumps) {
             const auto in_game = [](const Kept& k) {
                 return !k.title() && k.fields("saved_lives")[0] > 0;
             };
             std::vector<const Kept*> titles;
             bool game_since = false;
             bool game_between = false;
             for (const Kept& k : dumps) {
                 if (k.title()) {
                     game_between = game_between || (!titles.empty() && game_since);
                     titles.push_back(&k);
                     game_since = false;
                 }
                 game_since = game_since || in_game(k);
             }
             ASSERT_GE(titles.size(), 2U);
             EXPECT_TRUE(game_between);
             EXPECT_TRUE(in_game(dumps.front()));
             std::vector<std::int64_t> table = dumps.front().fields("hs_scores");
             for (const Kept* title : titles) {
                 EXPECT_NE(title->fields("hs_scores"), table) << title->stop;
                 table = title->fields("hs_scores");
             }
         }},
    };
    return checks;
}

void PrintTo(const Game& game, std::ostream* out) { *out << game.name << ", " << game.moment; }

class RecordedMoment : public ::testing::TestWithParam<Game> {};

TEST_P(RecordedMoment, IsInTheKeptDumps) {
    const Game& game = GetParam();
    const auto check = moment_checks().find(game.moment);
    ASSERT_NE(check, moment_checks().end()) << "no check for the moment " << game.moment;
    Dumps dumps;
    for (const std::uint64_t clock : game.clocks) {
        dumps.push_back({clock, JsonReader::parse(read_kept(kept_path(game.name, clock)))});
        EXPECT_GE(dumps.back().dump["clock"].number, static_cast<std::int64_t>(clock));
    }
    check->second(dumps);
}

INSTANTIATE_TEST_SUITE_P(RecordedGames, RecordedMoment, ::testing::ValuesIn(games()),
                         [](const ::testing::TestParamInfo<Game>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace zemvo
