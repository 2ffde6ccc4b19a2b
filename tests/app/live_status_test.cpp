// SPDX-License-Identifier: GPL-2.0-or-later
// The status a live session shows besides the page: each prompt from its first moment to its
// last with the cells it stands on, the F10 pause, auto-fire. Played through the session
// builder as a live front end would see it, one sample at every clock advance.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"
#include "scratch_folder.hpp"

namespace zemvo {
namespace {

// Delivers the session's --replay keys and notes every change of the status, with the page's
// text at the prompt's cells at that moment.
class Watcher final : public FrontEnd {
public:
    Watcher(Session& session, std::uint64_t stop) : session_(session), stop_(stop) {}
    void clock_advanced(Machine& machine) override {
        session_.input()->deliver_due(machine);
        const LiveStatus& now = session_.status();
        if (changes.empty() || !(now == changes.back().status)) {
            std::string text;
            for (int i = 0; i < now.prompt_length; ++i) {
                text += static_cast<char>(
                    machine.video().cell_char(cell_at(now.prompt_row, now.prompt_column + i)));
            }
            changes.push_back({now, text});
        }
        if (machine.clock() >= stop_) {
            machine.request_stop();
        }
    }
    struct Change {
        LiveStatus status;
        std::string prompt_text;
    };
    std::vector<Change> changes;

private:
    Session& session_;
    std::uint64_t stop_;
};

std::vector<Watcher::Change> watch(const std::string& replay, std::uint64_t stop,
                                   const testing::ScratchFolder& folder) {
    Options options = parse_options({"--replay", replay, "--scores", folder.path("scores")});
    Session session(options, SessionKind::interactive);
    Watcher watcher(session, stop);
    std::ostringstream messages;
    EXPECT_EQ(session.run(watcher, messages), 0) << messages.str();
    return watcher.changes;
}

using Prompt = LiveStatus::Prompt;

TEST(LiveStatus, PromptsAndThePauseFromFirstToLastMoment) {
    testing::ScratchFolder folder;
    // F10 pauses; the key that ends the pause, F1, counts as a command: auto-fire goes on.
    const std::string keys = folder.file("keys.txt",
                                         "block none\n"
                                         "70000 tap A\n"
                                         "80000 tap 1\n"
                                         "90000 tap Esc\n"
                                         "300000 tap F10\n"
                                         "400000 tap F1\n");
    const auto changes = watch(keys, 600000, folder);
    struct Seen {
        Prompt prompt;
        std::string text;
        bool paused, auto_fire;
    };
    // One prompt follows the last without a wait between them, so no advance sees none.
    const std::vector<Seen> expected = {
        {Prompt::none, "", false, false},  // the banner
        {Prompt::title, "Press any key to begin", false, false},
        {Prompt::players, "Number of Players - <1> or <2>", false, false},
        {Prompt::ready, "Ready", false, false},
        {Prompt::none, "", false, false},  // play
        {Prompt::none, "", true, false},
        {Prompt::none, "", false, true},
    };
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].status.prompt, expected[i].prompt);
        EXPECT_EQ(changes[i].prompt_text, expected[i].text);
        EXPECT_EQ(changes[i].status.paused, expected[i].paused);
        EXPECT_EQ(changes[i].status.auto_fire, expected[i].auto_fire);
    }
}

TEST(LiveStatus, TheNameEntryShowsItsFourSlots) {
    testing::ScratchFolder folder;
    const std::string game = std::string(ZEMVO_TEST_DATA) + "/games/two_players.txt";
    const auto changes = watch(game, 16430000, folder);
    // The two players' entries follow each other on the same four cells.
    int names = 0;
    for (const auto& change : changes) {
        if (change.status.prompt == Prompt::name) {
            ++names;
            EXPECT_EQ(change.status.prompt_row, 12);
            EXPECT_EQ(change.status.prompt_column, 30);
            EXPECT_EQ(change.status.prompt_length, 4);
        }
    }
    EXPECT_EQ(names, 1);
    EXPECT_EQ(changes.back().status.prompt, Prompt::title) << "the table shown again";
    EXPECT_FALSE(changes.back().status.saves_off);
}

}  // namespace
}  // namespace zemvo
