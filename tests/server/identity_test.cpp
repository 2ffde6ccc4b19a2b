// SPDX-License-Identifier: GPL-2.0-or-later
// A game's identity, as the server tells two submissions of one game apart from two games:
// every change that alters the replay or the table it is listed in makes another game,
// every other change the same one; and the unit a file states, taken only as --unit-us
// takes it, and kept exactly.
#include <gtest/gtest.h>

#include <functional>

#include "server/recordings.hpp"
#include "server/verify.hpp"

namespace zemvo::testing {
namespace {

using server::check_submission;
using server::game_identity_text;
using server::Refusal;
using server::VerifyLimits;

// Replaces the first match only, so a text that occurs several times changes in one place. A
// missing text throws instead of returning the input unchanged; otherwise a case that expects the
// same game would pass without having changed anything.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        throw std::runtime_error("no \"" + from + "\" in the recording");
    }
    return text.replace(at, from.size(), to);
}

// The first key line of a recording: "70382 39 b9".
std::string first_key_line(const std::string& recording) {
    // The leading newline ties the match to the start of a line. Searching on from block + 1 steps
    // over that newline, so the next one found ends the block line and the key line starts right
    // after it. This relies on a key line following the block line directly.
    const std::size_t block = recording.find("\nblock ");
    const std::size_t start = recording.find('\n', block + 1) + 1;
    return recording.substr(start, recording.find('\n', start) - start);
}

TEST(GameIdentity, ChangesThatMakeAnotherGameAndChangesThatDoNot) {
    const std::string game = two_players_recording();
    const std::string first = first_key_line(game);  // "70382 39 b9"
    // The line is split at its first space: "70382 39 b9" gives the time "70382" and the bytes "39
    // b9", from which the cases below build their variants.
    const std::string time = first.substr(0, first.find(' '));
    const std::string bytes = first.substr(first.find(' ') + 1);
    struct Case {
        const char* what;
        std::function<std::string()> change;
        // Whether the changed file must keep the original's digest. The case that names the bytes
        // as a key works this out from the first key line, since "tap Space" stands for 39 b9 and
        // for no other bytes.
        bool same_game;
    };
    const std::vector<Case> cases{
        {"the file itself", [&] { return game; }, true},
        {"a comment added", [&] { return copy_of(game, 1); }, true},
        {"another version and start date in the header",
         [&] {
             // The old version number stays behind the new text, and only the century of the start
             // date changes, so both header lines remain in place with other values.
             return replaced(replaced(game, "# version ", "# version 9.9 was "), "# started 20",
                             "# started 19");
         },
         true},
        {"a forged result line", [&] { return replaced(game, "score 339", "score 9999"); }, true},
        {"a check line left out",
         [&] {
             // Cuts from the check line's first character through its newline, so no blank line is
             // left behind.
             const std::size_t check = game.find("# check ");
             return game.substr(0, check) + game.substr(game.find('\n', check) + 1);
         },
         false},
        {"a check line's hash changed",
         [&] {
             std::string changed = game;
             // "# check " is 8 characters long, so the search starts at the clock; the space found
             // ends the clock and the hash begins one further on.
             const std::size_t hash = changed.find(' ', changed.find("# check ") + 8) + 1;
             // A 0 becomes 1 and any other digit becomes 0, so the digit always differs and is
             // still a hex digit.
             changed[hash] = changed[hash] == '0' ? '1' : '0';
             return changed;
         },
         false},
        {"the line's bytes on two lines of the same clock",
         [&] {
             // "70382 39 b9" becomes "70382 39" and "70382 b9". Bytes of one clock are joined
             // again in the canonical form, so the game stays the same.
             return replaced(
                 game, first + "\n",
                 time + " " + bytes.substr(0, 2) + "\n" + time + " " + bytes.substr(3) + "\n");
         },
         true},
        {"the bytes named as a key", [&] { return replaced(game, first, time + " tap Space"); },
         first == time + " 39 b9"},
        {"a comment after a key line", [&] { return replaced(game, first, first + " # jump"); },
         true},
        {"a key a unit later",
         [&] { return replaced(game, first, std::to_string(std::stoull(time) + 1) + " " + bytes); },
         false},
        {"a key left out", [&] { return replaced(game, first + "\n", ""); }, false},
        {"another byte", [&] { return replaced(game, first, time + " 39 b8"); }, false},
        {"an end a unit later", [&] { return variant_of(game, 1); }, false},
        {"another stated unit", [&] { return replaced(game, "# unit-us 25", "# unit-us 12.5"); },
         false},
        {"the same unit written otherwise",
         [&] { return replaced(game, "# unit-us 25", "# unit-us 25.000"); }, true},
        {"no block line", [&] { return replaced(game, "block none\n", ""); }, false},
        {"another block",
         [&] { return replaced(game, "block none", "block " + std::string(1024, '0')); }, false},
        {"a plain input file of the same keys",
         [&] { return replaced(game, "# zemvo recording format 1\n", ""); }, false},
    };
    const VerifyLimits limits;
    const std::string original = check_submission(game, limits).game;
    ASSERT_EQ(original.size(), 64U);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string changed = c.change();
        // Compares two truth values, so a digest that changes when it should not fails just as one
        // that stays when it should change. The start of the canonical text is printed to show
        // which.
        EXPECT_EQ(check_submission(changed, limits).game == original, c.same_game)
            << game_identity_text(changed).substr(0, 300);
    }
}

// The canonical form is kept with every stored game: a change to it makes every stored copy
// a new game, so it is pinned here, with its digest.
TEST(GameIdentity, TheCanonicalFormIsPinned) {
    const std::string file =
        "# a comment\nblock none\n100 tap Space # jump\n100 1c\n\n200 39\n300 release Space\n";
    // "tap Space" becomes its press and release bytes 39 b9, and the 1c at the same clock joins
    // them; a release alone gives b9. Comments and the blank line vanish, while absent headers
    // still get a line: format 0, 25000 ns and "end absent".
    EXPECT_EQ(game_identity_text(file),
              "zemvo game 1\n100 39 b9 1c\n200 39\n300 b9\n"
              "format 0\nunit-ns 25000\nblock none\nend absent\n");
    EXPECT_EQ(check_submission(file, VerifyLimits{}).game,
              "3a8752ed8b8606bacfc94eb340ecea43350c3d1ae9d201e7b4c0c81ca1e530f5");
    const std::string recording =
        "# zemvo recording format 1\n# version 1\n# unit-us 12.5\nblock none\n100 tap Space\n"
        "# check 100 0123456789abcdef\n100 1c\n# end 400\n"
        "# game 1 player 1 score 10 name 41414141 AAAA\n";
    // The check line stays between the bytes around it, so the two groups at clock 100 are not
    // joined here as they are above. The version and the result line leave no trace.
    EXPECT_EQ(game_identity_text(recording),
              "zemvo game 1\n100 39 b9\n100 check 0123456789abcdef\n100 1c\n"
              "format 1\nunit-ns 12500\nblock none\nend 400\n");
}

TEST(GameIdentity, OnlyUnitsTheGamePlaysAtAreTakenAndKeptExactly) {
    struct Case {
        const char* unit;
        std::optional<std::uint64_t> unit_ns;  // none: refused
    };
    // Accepted values are whole nanoseconds from 1 to 1,000,000,000: 12.5 us is 12500 ns, but
    // 1.2345 us would be 1234.5 ns, and 1000000.001 us is one nanosecond too many. The last value
    // does not fit in 64 bits.
    const std::vector<Case> cases{
        {"25", 25'000},       {"12.5", 12'500},           {"0.4", 400},
        {"0.001", 1},         {"1000000", 1'000'000'000}, {"25abc", std::nullopt},
        {"0", std::nullopt},  {"1.2345", std::nullopt},   {"1000000.001", std::nullopt},
        {"-5", std::nullopt}, {"1e3", std::nullopt},      {"99999999999999999999", std::nullopt},
    };
    const std::string game = two_players_recording();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::string file =
            replaced(game, "# unit-us 25\n", "# unit-us " + std::string(c.unit) + "\n");
        if (c.unit_ns) {
            EXPECT_EQ(check_submission(file, VerifyLimits{}).unit_ns, *c.unit_ns);
        } else {
            try {
                check_submission(file, VerifyLimits{});
                // Reached only if nothing was thrown. The failure is not fatal, so the remaining
                // units are still tried.
                ADD_FAILURE() << "taken";
            } catch (const Refusal& refusal) {
                EXPECT_NE(std::string(refusal.what()).find("is none the game plays at"),
                          std::string::npos)
                    << refusal.what();
            }
        }
    }
    // A file that states none is listed at the usual speed.
    EXPECT_EQ(check_submission("block none\n100 39\n", VerifyLimits{}).unit_ns, 25'000U);
}

}  // namespace
}  // namespace zemvo::testing
