// SPDX-License-Identifier: GPL-2.0-or-later
// What each game of a run came to, as the run goes: told by the game's key waits (a game
// begins when the players prompt is answered and is over when the title comes back) and
// read from its state, never from the page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen/key_waits.hpp"

namespace zemvo {

struct World;

struct PlayerResult {
    int game = 0;    // from 1, in the order played
    int player = 0;  // 1 or 2
    std::uint16_t score = 0;
    // The four characters typed at the name entry, when the score made the table.
    std::optional<std::array<std::uint8_t, 4>> name;
    bool finished = false;  // false: the run ended during this game
};

class GameResults final : public KeyWaitListener {
public:
    explicit GameResults(const World& world) : world_(world) {}
    void wait_began(KeyWait wait, int row, int column, int length) override;
    void wait_ended(KeyWait wait) override;

    // Every player of every game reached so far, the game in play with its scores now.
    std::vector<PlayerResult> results() const;

private:
    struct Game {
        std::array<std::uint16_t, 2> scores{};
        std::array<std::optional<std::array<std::uint8_t, 4>>, 2> names{};
        int players = 1;
        bool finished = false;
    };
    // The scores and the players of the game in play, from the state now.
    void take_scores(Game& game) const;

    const World& world_;
    std::vector<Game> games_;
    bool in_game_ = false;
    bool turn_begun_ = false;  // a turn has been played: the state's score is this game's
    int name_player_ = 0;
    std::size_t name_place_ = 0;
};

// "game 1 player 2 score 1250 name 4c495341 LISA" (the name's bytes, then as text with "?"
// for what is not printable), "... unfinished" for a game cut short.
std::string result_line(const PlayerResult& result);

}  // namespace zemvo
