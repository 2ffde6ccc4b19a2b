// SPDX-License-Identifier: GPL-2.0-or-later
// A player who watches the screen: whenever the title, the player-count prompt, a "Ready"
// screen or the name prompt comes into view, he notes what it shows and answers with the keys
// the test gives him. Tests of whole games use him instead of clocks found by trial, so a
// life that lasts a little longer or shorter does not upset them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flow/flow_world.hpp"

namespace zemvo::testing {

enum class Screen { title, player_count, ready, name_entry };

struct Seen {
    Screen screen;
    std::uint64_t clock;
    std::uint8_t label_digit;  // row 10, column 23
    std::uint8_t lives_digit;  // row 0, column 8
    std::uint8_t current_player;
    std::uint16_t score;
    std::uint16_t bonus_threshold;
    std::uint16_t high_score;
    std::string status;  // row 0
};

class ScreenPlayer {
public:
    // Watches after whatever the test already watches.
    explicit ScreenPlayer(FlowWorld& t) : t_(t) {
        t_.front_end.watch = [this, before = t_.front_end.watch](Machine& machine) {
            if (before) {
                before(machine);
            }
            look(machine);
        };
    }
    ~ScreenPlayer() { t_.front_end.watch = nullptr; }
    ScreenPlayer(const ScreenPlayer&) = delete;
    ScreenPlayer& operator=(const ScreenPlayer&) = delete;

    // The keys for a screen that has just come into view; nothing by default.
    std::function<std::vector<std::uint8_t>(const Seen&)> answer;
    // Stop the run when the title comes into view for this many times.
    int stop_at_title = 0;

    std::vector<Seen> seen;
    std::vector<std::uint8_t> labels(Screen screen) const {
        std::vector<std::uint8_t> digits;
        for (const Seen& s : seen) {
            if (s.screen == screen) {
                digits.push_back(s.label_digit);
            }
        }
        return digits;
    }
    int count(Screen screen) const {
        int n = 0;
        for (const Seen& s : seen) {
            n += s.screen == screen ? 1 : 0;
        }
        return n;
    }

private:
    void look(Machine& machine) {
        check(machine, Screen::title, t_.text(21, 3, 22) == "Press any key to begin");
        check(machine, Screen::player_count, t_.text(12, 5, 17) == "Number of Players");
        check(machine, Screen::ready, t_.text(12, 17, 5) == "Ready");
        // The second player's entry follows the first one's with no time between: the
        // label digit tells them apart.
        check(machine, Screen::name_entry, t_.text(12, 2, 9) == "New High:", t_.char_at(10, 23));
    }
    void check(Machine& machine, Screen screen, bool showing, std::uint8_t detail = 0) {
        const int look = showing ? 256 + detail : 0;
        int& was = showing_[static_cast<int>(screen)];
        if (showing && look != was) {
            const WorldState& s = t_.state;
            seen.push_back(Seen{screen, machine.clock(), t_.char_at(10, 23), t_.char_at(0, 8),
                                s.current_player, s.score, s.bonus_threshold, s.high_score,
                                t_.text(0, 0, 40)});
            if (screen == Screen::title && stop_at_title > 0 &&
                count(Screen::title) >= stop_at_title) {
                machine.request_stop();
            } else if (answer) {
                for (const auto byte : answer(seen.back())) {
                    machine.deliver_scan_byte(byte);
                }
            }
        }
        was = look;
    }

    FlowWorld& t_;
    int showing_[4] = {0, 0, 0, 0};  // what each screen showed at the last look, 0 when away
};

}  // namespace zemvo::testing
