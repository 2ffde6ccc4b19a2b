// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording/game_results.hpp"

#include "screen/world.hpp"

namespace zemvo {

// Builds a list of games from key waits and the world's state. The end of the players wait appends
// a game, a ready wait marks its score as live, and the title wait copies the scores in for good.
// A name wait notes the player and table slot when it begins, and the name is read from that slot
// when it ends. Results for an unfinished game are taken from the state at the time of asking.
void GameResults::take_scores(Game& game) const {
    const WorldState& s = world_.state;
    // The count only grows: last_player 1 gives 2, and a later 0 leaves it at 2.
    game.players = std::max(game.players, static_cast<int>(s.last_player) + 1);
    game.scores = s.saved_scores;
    // In a turn the score goes up in `score`; saved_scores has it only when the turn ends.
    if (turn_begun_ && s.current_player < 2) {
        game.scores[s.current_player] = s.score;
    }
}

void GameResults::wait_began(KeyWait wait, int /*row*/, int /*column*/, int /*length*/) {
    const WorldState& s = world_.state;
    switch (wait) {
    case KeyWait::title:
        if (in_game_) {
            take_scores(games_.back());
            // From here results() uses the stored scores and no longer reads the state, which the
            // next game will change.
            games_.back().finished = true;
            in_game_ = false;
        }
        break;
    case KeyWait::ready:
        turn_begun_ = true;
        break;
    case KeyWait::name:
        // The entry just took the first slot that holds the score: the slots above it hold
        // higher scores only.
        name_player_ = s.current_player;
        name_place_ = 0;
        // Stops at the last slot without comparing it, so the index stays in range even when no
        // score matches.
        while (name_place_ + 1 < s.hs_scores.size() && s.hs_scores[name_place_] != s.score) {
            ++name_place_;
        }
        break;
    case KeyWait::players:
    case KeyWait::pause:
        break;
    }
}

void GameResults::wait_ended(KeyWait wait) {
    if (wait == KeyWait::players) {
        games_.emplace_back();
        in_game_ = true;
        // Until the next ready wait, `score` is not counted as this game's.
        turn_begun_ = false;
    } else if (wait == KeyWait::name && in_game_ && name_player_ < 2) {
        Game& game = games_.back();
        game.names[name_player_] = world_.state.hs_names[name_place_];
        game.players = std::max(game.players, name_player_ + 1);
    }
}

std::vector<PlayerResult> GameResults::results() const {
    std::vector<PlayerResult> out;
    for (std::size_t g = 0; g < games_.size(); ++g) {
        // A copy, so filling in the current scores leaves the stored game untouched.
        Game game = games_[g];
        if (!game.finished) {
            take_scores(game);
        }
        for (int p = 0; p < game.players; ++p) {
            out.push_back(
                {static_cast<int>(g) + 1, p + 1, game.scores[p], game.names[p], game.finished});
        }
    }
    return out;
}

std::string result_line(const PlayerResult& result) {
    std::string line = "game " + std::to_string(result.game) + " player " +
                       std::to_string(result.player) + " score " + std::to_string(result.score);
    if (result.name) {
        static constexpr char digits[] = "0123456789abcdef";
        line += " name ";
        for (const std::uint8_t c : *result.name) {
            line += digits[c >> 4];
            line += digits[c & 15];
        }
        line += ' ';
        for (const std::uint8_t c : *result.name) {
            // A space (0x20) also becomes "?", so the name stays one unbroken word in the line.
            line += (c > 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        }
    }
    if (!result.finished) {
        line += " unfinished";
    }
    return line;
}

}  // namespace zemvo
