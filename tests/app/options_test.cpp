// SPDX-License-Identifier: GPL-2.0-or-later
// The command line as a user meets it: every refusal in its own words, with status 2, one
// line on standard error and nothing on standard output.
#include "app/options.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "manual_page.hpp"
#include "options/config_file.hpp"
#include "options/help_text.hpp"
#include "run_binary.hpp"

namespace zemvo::testing {
namespace {

// Each argument gets a space before it, so a failing row's trace reads like the words typed after
// the program's name. Nothing is quoted: an empty argument shows only as an extra space.
std::string shown(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += " " + argument;
    }
    return text;
}

TEST(CommandLine, EachRefusalIsToldInItsOwnWords) {
    // One command line and the refusal it must bring. The words around the refusal are the same
    // for every row, so the loop below adds them and a row holds only what differs.
    struct Case {
        std::vector<std::string> arguments;
        std::string said;  // between "zemvo: " and " (try zemvo --help)"
    };
    // Several rows also pin which option is blamed when two clash: --mute --check x names --mute
    // although it comes first, and --bind-up W names --bind-up because W already belongs to
    // turn-clockwise without any --keys. Others sit just past a limit (101, 9, 1000001), while
    // 99999999999999999999 is too big for 64 bits and must still be refused as too large, not wrap
    // round to a number that passes.
    const std::vector<Case> cases{
        // What the words themselves are.
        {{"--bogus"}, "--bogus: unknown option"},
        {{"stray"}, "stray: unknown option"},
        {{"-x"}, "-x: unknown option"},
        {{"--bind-jump", "Space"}, "--bind-jump: unknown option; did you mean --bind-up?"},
        {{"--headless", "--until"}, "--until: needs a value"},
        {{"--check"}, "--check: needs a value"},
        {{"--headless=yes", "--until", "5"}, "--headless: takes no value"},
        {{"--help=x"}, "--help: takes no value"},
        {{"--mute=true"}, "--mute: takes no value"},
        {{"--scores="}, "--scores: the path is empty"},
        {{"--config="}, "--config: the path is empty"},
        {{"--video="}, "--video: the path is empty"},
        // Each option's value.
        {{"--headless", "--until", "soon"}, "--until: not a number: \"soon\""},
        {{"--headless", "--until", "-5"}, "--until: not a number: \"-5\""},
        {{"--headless", "--until="}, "--until: not a number: \"\""},
        {{"--unit-us", "0"}, "--unit-us: must be more than 0: \"0\""},
        {{"--unit-us", "1.2345"}, "--unit-us: not a length in microseconds: \"1.2345\""},
        {{"--unit-us", "."}, "--unit-us: not a length in microseconds: \".\""},
        {{"--unit-us", "1000001"}, "--unit-us: more than a second per unit: \"1000001\""},
        {{"--unit-us", "99999999999999999999"},
         "--unit-us: more than a second per unit: \"99999999999999999999\""},
        {{"--scale", "stretch"}, "--scale: not fit or integer: \"stretch\""},
        {{"--palette", "red"},
         "--palette: not pc, colour-blind, high-contrast, green or amber: \"red\""},
        {{"--blink", "fast"}, "--blink: not blink or bright: \"fast\""},
        {{"--volume", "101"}, "--volume: not from 0 to 100: \"101\""},
        {{"--volume", "-1"}, "--volume: not a number: \"-1\""},
        {{"--speaker", "loud"}, "--speaker: not soft or raw: \"loud\""},
        {{"--keys", "dvorak"}, "--keys: not pc, wasd or keypad: \"dvorak\""},
        {{"--bind-fire", "Space,,Enter"}, "--bind-fire: an empty key name in \"Space,,Enter\""},
        {{"--bind-fire", "F12"}, "--bind-fire: F12 is the window's screenshot key"},
        {{"--bind-up", "W"},
         "--bind-up: W is also bound to turn-clockwise (--bind-turn-clockwise)"},
        {{"--keys", "wasd", "--bind-fire", "P", "--bind-pause", "P"},
         "--bind-pause: P is also bound to fire (--bind-fire)"},
        {{"--headless", "--until", "5", "--video", "x.avi"},
         "--video: not a .webm, .mp4 or .gif file: \"x.avi\""},
        {{"--headless", "--until", "5", "--video", "x.webm", "--video-scale", "9"},
         "--video-scale: not a whole number from 1 to 8: \"9\""},
        {{"--headless", "--until", "5", "--video", "x.webm", "--video-scale", "two"},
         "--video-scale: not a number: \"two\""},
        {{"--submit", "http://example.invalid"},
         "--submit: needs a recording's FILE after the server's URL"},
        {{"--submit=http://example.invalid", "f"},
         "--submit: needs a recording's FILE after the server's URL"},
        // The options together.
        {{"--headless"}, "--headless: needs --until T, the clock at which the run stops"},
        {{"--headless", "--tty", "--until", "5"},
         "--tty: only one of --headless, --window and --tty"},
        {{"--window", "--tty"}, "--tty: only one of --headless, --window and --tty"},
        {{"--until", "5"}, "--until: only with --headless"},
        {{"--input", "x"}, "--input: only with --headless"},
        {{"--dump", "-"}, "--dump: - (standard output) only with --headless"},
        {{"--wav", "x.wav"}, "--wav: only with --headless"},
        {{"--video", "x.webm"}, "--video: only with --headless"},
        {{"--headless", "--until", "5", "--video-scale", "2"}, "--video-scale: only with --video"},
        {{"--headless", "--until", "5", "--video-lossless"}, "--video-lossless: only with --video"},
        {{"--headless", "--until", "5", "--replay", "x"}, "--replay: not with --headless"},
        {{"--headless", "--until", "5", "--font", "x"}, "--font: not with --headless"},
        {{"--mute", "--check", "x"}, "--mute: not with --check"},
        {{"--scores-list", "--headless", "--until", "1"}, "--headless: not with --scores-list"},
        {{"--submit", "f", "--mute"}, "--mute: not with --submit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.arguments));
        const Outcome run = run_binary(c.arguments);
        EXPECT_EQ(run.status, 2);
        // The whole of standard error is compared, newline included, so a second complaint or a
        // stray warning fails the row as surely as a wrong word. For --bogus it must be exactly
        // "zemvo: --bogus: unknown option (try zemvo --help)".
        EXPECT_EQ(run.err, "zemvo: " + c.said + " (try zemvo --help)\n");
        // Standard output can be carrying a dump (--dump -), so a refusal must leave nothing there
        // for a reader to take as data.
        EXPECT_EQ(run.out, "");
    }
}

// A newline at the end adds no empty last line, while blank lines in between are kept: "a\n\nb\n"
// gives three lines and "" gives none. The height check on --help counts on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// --help fits a 24-line terminal and tells where the rest is; --help-all tells every option,
// and neither runs past 79 columns.
TEST(CommandLine, HelpFitsTheFirstScreenAndHelpAllTellsEveryOption) {
    const Outcome help = run_binary({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_LE(lines_of(help.out).size(), 24U) << help.out;
    EXPECT_NE(help.out.find("--help-all"), std::string::npos) << help.out;
    const Outcome all = run_binary({"--help-all"});
    EXPECT_EQ(all.status, 0);
    for (const Outcome* run : {&help, &all}) {
        for (const std::string& line : lines_of(run->out)) {
            // The size is in bytes, so a character outside ASCII would count for more than one
            // column and make the limit stricter.
            EXPECT_LE(line.size(), 79U) << line;
        }
    }
    for (const auto& option : option_table()) {
        // Options that only the config file takes cannot be typed, so --help-all is not asked to
        // show them.
        if (!option.file_only) {
            // Options that share a family are looked for under the family's name, so one entry can
            // stand for them all.
            const std::string name = option.family.empty() ? option.name : option.family;
            // The newline and two spaces tie the match to the start of an entry; a mention of the
            // option inside another one's description does not count.
            EXPECT_NE(all.out.find("\n  --" + name), std::string::npos) << name;
        }
    }
}

// The manual lists the options in the groups and the order of --help-all, each written as the
// table writes it, and the config file's keys as --print-config does: a new option missing
// from the page, or a value the page spells otherwise, is found here.
TEST(Manual, ListsTheOptionsAndKeysAsTheTableDoes) {
    const std::string page = file_text(std::string(ZEMVO_TEST_DATA) + "/../../data/zemvo.6.in");
    // An empty page stops the test here, before the comparisons below can bury the cause under a
    // long list of differences.
    ASSERT_FALSE(page.empty());
    std::vector<std::pair<std::string, std::string>> options_expected;
    // Takes the entries in the order grouped() gives them. A heading without a parenthesis is kept
    // whole, since find then returns npos and substr runs to the end.
    for (const options::HelpEntry& entry :
         options::grouped(options::help_entries(option_table()), option_groups())) {
        // The subsection is the heading's words before its parenthesis.
        options_expected.emplace_back(entry.group.substr(0, entry.group.find(" (")), entry.syntax);
    }
    // Vectors are equal only with the same items in the same order, so an option moved to another
    // group or place fails just like a missing one.
    EXPECT_EQ(manual_items(page, "OPTIONS"), options_expected);

    std::vector<std::string> keys_expected;
    for (const auto& option : option_table()) {
        if (option.config_key) {
            keys_expected.push_back(option.name + " = " + options::file_value_text(option));
        }
    }
    std::vector<std::string> keys;
    // Only the items are compared here; the subsection they stand under is left out of the check.
    for (const auto& [subsection, item] : manual_items(page, "CONFIG FILE")) {
        // "bind-up, bind-down = KEY..." lists several keys of one value.
        const std::size_t equals = item.find(" = ");
        // Every item needs its " = ": without one, equals is npos and the substr(equals) below
        // throws std::out_of_range, which fails the test.
        std::istringstream names(item.substr(0, equals));
        // std::ws drops the space after each comma, so "bind-up, bind-down = KEY..." yields
        // "bind-up = KEY..." and "bind-down = KEY...", with no blank in front of the second name.
        for (std::string name; std::getline(names >> std::ws, name, ',');) {
            keys.push_back(name + item.substr(equals));
        }
    }
    // Order counts here too, so keys can share one item on the page only if they stand next to
    // each other in the table and have the same value text.
    EXPECT_EQ(keys, keys_expected);
}

}  // namespace
}  // namespace zemvo::testing
