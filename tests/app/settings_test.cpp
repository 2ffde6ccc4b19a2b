// SPDX-License-Identifier: GPL-2.0-or-later
// The config file as the program reads it: bad files refused in one line at their place, the
// command line over the file, and --print-config telling where each setting came from.
#include "app/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_binary.hpp"
#include "scratch_folder.hpp"

namespace zemvo::testing {
namespace {

// The program with a config file of this text, in a folder of its own, so that no user's
// file joins in.
struct Configured {
    // Declared before config because members are initialised in declaration order, and config is
    // built by calling folder.file.
    ScratchFolder folder;
    std::string config;
    // The path that comes back is kept, since the tests both pass it to --config and look for it
    // in the messages.
    explicit Configured(const std::string& text) : config(folder.file("zemvo.conf", text)) {}
};

TEST(SettingsFile, BadFilesAreRefusedInOneLineAtTheirPlaceAndNothingIsWritten) {
    struct Case {
        const char* text;
        const char* message;  // after "zemvo: FILE:"
    };
    const std::vector<Case> cases{
        {"unit_us = 30\n", "1: unknown key \"unit_us\" (did you mean unit-us?)"},
        {"colour = blue\n", "1: unknown key \"colour\""},
        {"palete = amber\n", "1: unknown key \"palete\" (did you mean palette?)"},
        {"calm_flasing = true\n", "1: unknown key \"calm_flasing\" (did you mean calm-flashing?)"},
        {"bind-fier = Space\n", "1: unknown key \"bind-fier\" (did you mean bind-fire?)"},
        {"--mute = true\n", "1: unknown key \"--mute\" (a key is its option without the --: mute)"},
        {"config = other.conf\n", "1: unknown key \"config\""},
        {"# sound\n\nmute\n", "3: not a \"key = value\" line: \"mute\""},
        {"  = 30\n", "1: not a \"key = value\" line: \"= 30\""},
        {"unit-us = fast\n", "1: unit-us: not a length in microseconds: \"fast\""},
        {"unit-us = 0\n", "1: unit-us: must be more than 0: \"0\""},
        {"unit-us = 20\r\nunit-us = 30\r\n", "2: unit-us: given twice (first on line 1)"},
        {"mute = yes\n", "1: mute: not true or false: \"yes\""},
        {"font =\n", "1: font: the path is empty"},
        {"scale = big\n", "1: scale: not fit or integer: \"big\""},
        {"front-end = headless\n", "1: front-end: not auto, window or tty: \"headless\""},
        {"keys = dvorak\n", "1: keys: not pc, wasd or keypad: \"dvorak\""},
        {"bind-fire = Spacebar\n",
         "1: bind-fire: no key is named \"Spacebar\" (the names are those of input files, such "
         "as Up, Space, Q, F1, Home; pad:A for a controller button)"},
        {"bind-fire = Space,, Enter\n", "1: bind-fire: an empty key name in \"Space,, Enter\""},
        {"bind-up = W, w\n", "1: bind-up: W is named twice"},
        {"bind-jump = Space\n", "1: unknown key \"bind-jump\""},
        {"bind-fire = F12\n", "1: bind-fire: F12 is the window's screenshot key"},
        {"bind-fire = F11\n", "1: bind-fire: F11 is the window's fullscreen key"},
        {"bind-pause = Ctrl\n",
         "1: bind-pause: Ctrl is the Ctrl of the quit chords (Ctrl+Q, Ctrl+C) and the mute chord"},
        // The PC set keeps W for turning clockwise.
        {"bind-up = W\n", "1: bind-up: W is also bound to turn-clockwise (bind-turn-clockwise)"},
        {"keys = wasd\n# fire and the pause on one key\nbind-fire = Space, P\nbind-pause = P\n",
         "4: bind-pause: P is also bound to fire (bind-fire)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Configured run(c.text);
        const std::string dump = run.folder.path("dump.json");
        // A headless run, which of the file takes none of these keys, still refuses the file.
        const Outcome outcome =
            run_binary({"--config", run.config, "--headless", "--until", "70000", "--dump", dump});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, "zemvo: " + run.config + ":" + c.message + "\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(std::filesystem::exists(dump)) << "written on a refusal";
    }
}

TEST(SettingsFile, AMissingNamedFileIsRefusedAndAMissingUsualOneIsNot) {
    ScratchFolder folder;
    const std::string missing = folder.path("none.conf");
    Outcome outcome = run_binary({"--config", missing, "--print-config"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "zemvo: " + missing + ": cannot read the config file: No such file or directory\n");
    // An empty name gives the scratch folder itself, which exists but is no file. Only part of the
    // message is looked for here.
    outcome = run_binary({"--config", folder.path(""), "--print-config"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("a folder, not a config file"), std::string::npos) << outcome.err;

    ::setenv("XDG_CONFIG_HOME", folder.path("config").c_str(), 1);
    // With no --config the program goes to its usual place. run_binary hands environ to the child,
    // so the variable just set points that place into the scratch folder, where no config folder
    // has been made yet.
    outcome = run_binary({"--print-config"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("# default: the real length"), std::string::npos) << outcome.out;
    // Once there, the usual file is read.
    std::filesystem::create_directories(folder.path("config/zemvo"));
    const std::string usual = folder.file("config/zemvo/zemvo.conf", "unit-us = 12.5\n");
    // The same command as before, so the file just written is the only difference. The variable is
    // taken away right after the run, before the checks, so that later tests in this process do
    // not inherit it.
    outcome = run_binary({"--print-config"});
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The text searched for spans two lines of output, so the note of origin must stand directly
    // above its setting.
    EXPECT_NE(outcome.out.find("# " + usual +
                               ":1: the real length of one delay unit, in "
                               "microseconds (N)\nunit-us = 12.5\n"),
              std::string::npos)
        << outcome.out;
}

TEST(SettingsFile, PrintConfigTellsWhereEachSettingCameFrom) {
    const Configured run("# mine\nunit-us = 30\nmute = true\nkeys = wasd\nbind-fire = K\n");
    const Outcome outcome =
        run_binary({"--config", run.config, "--print-config", "--unit-us", "40", "--tty"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string& out = outcome.out;
    // One entry or more for each origin. The file's 30 for unit-us gives way to the command line's
    // 40, and bind-up, which nobody set, is traced to the keys line that chose its set. The unset
    // font is printed as a comment, since an empty path would be refused on reading back.
    for (const std::string& expected : std::vector<std::string>{
             "# the command line: the real length of one delay unit, in microseconds (N)\n"
             "unit-us = 40\n",
             "# the command line: where to play (auto: a window when a display answers) "
             "(auto|window|tty)\nfront-end = tty\n",
             "# " + run.config + ":3: no sound (true|false)\nmute = true\n",
             "# " + run.config + ":5: fire (KEY[, KEY]...)\nbind-fire = K\n",
             "# keys = wasd (" + run.config +
                 ":4): move up (KEY[, KEY]...)\n"
                 "bind-up = W, pad:DPadUp\n",
             "# default: how the window's picture takes the window (fit|integer)\nscale = fit\n",
             "# default: a PSF1 or PSF2 console font instead of the built-in (FILE)\n"
             "# font = (not set: the built-in font)\n",
         }) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\nin:\n" << out;
    }
}

// What --print-config prints is a config file that gives the same settings.
TEST(SettingsFile, PrintConfigReadsBackAsTheSameSettings) {
    ScratchFolder folder;
    const std::vector<std::string> given{
        "--unit-us", "25.125",  "--keys",  "keypad", "--bind-fire",    "Insert, Enter, pad:X",
        "--mute",    "--scale", "integer", "--font", "/some/font.psf", "--window"};
    // An empty file is named so that the user's usual one is not read and the settings come from
    // the options alone.
    std::vector<std::string> arguments{"--config", folder.file("empty.conf", ""), "--print-config"};
    arguments.insert(arguments.end(), given.begin(), given.end());
    const Outcome first = run_binary(arguments);
    ASSERT_EQ(first.status, 0) << first.err;
    // The output goes in whole, comments included, so the notes of origin must also be acceptable
    // to the reader.
    const std::string again = folder.file("again.conf", first.out);
    const Outcome second = run_binary({"--config", again, "--print-config"});
    ASSERT_EQ(second.status, 0) << second.err;
    // Keeps only the lines that set something. The comments have to differ between the two runs,
    // as the first names the command line and the second again.conf.
    const auto settings_lines = [](const std::string& text) {
        std::string lines;
        for (std::size_t at = 0; at < text.size();) {
            // For a last line without a line end, end is npos and the length becomes larger than
            // what is left, which substr cuts to the end of the text.
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            if (!line.empty() && line[0] != '#') {
                lines += line + "\n";
            }
            // npos + 1 would wrap to 0 and start over for ever, so the last line jumps to the end.
            // With "a\nb", at goes 0, 2, 3 and the loop stops.
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    };
    EXPECT_EQ(settings_lines(second.out), settings_lines(first.out));
    // Two runs that both lost an option would still agree with each other, so the values are also
    // checked against what was given.
    EXPECT_NE(first.out.find("unit-us = 25.125\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("bind-fire = Insert, Enter, pad:X\n"), std::string::npos);
}

TEST(SettingsFile, TheCommandLineGoesOverTheFileAndIsCheckedWithIt) {
    // Good as it stands: W turns clockwise in the PC set, and moving that turn to E frees W for
    // up.
    const Configured run("bind-up = W, Up\nbind-turn-clockwise = E\n");
    // The command line's own turn goes over the file's: W then plays two actions, told at
    // the command line's option, which came last.
    Outcome outcome =
        run_binary({"--config", run.config, "--print-config", "--bind-turn-clockwise", "W"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "zemvo: --bind-turn-clockwise: W is also bound to up (--bind-up) "
              "(try zemvo --help)\n");
    // Here the clash is with the second key of the file's list, and again the option is blamed,
    // not the file's line.
    outcome = run_binary({"--config", run.config, "--print-config", "--bind-fire", "Up"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "zemvo: --bind-fire: Up is also bound to up (--bind-up) "
              "(try zemvo --help)\n");
    // An option replaces the file's whole list instead of adding to it: "W, Up" becomes "Up"
    // alone.
    outcome = run_binary({"--config", run.config, "--print-config", "--bind-up", "Up"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("# the command line: move up (KEY[, KEY]...)\nbind-up = Up\n"),
              std::string::npos)
        << outcome.out;
    // A bad command line is told as ever, before the file is looked at.
    outcome = run_binary({"--config", run.config, "--unit-us"});
    EXPECT_EQ(outcome.err, "zemvo: --unit-us: needs a value (try zemvo --help)\n");
    // --help needs no good file.
    const Configured bad("what\n");
    // The file's one line is no "key = value" line and would be refused in an ordinary run.
    outcome = run_binary({"--config", bad.config, "--help"});
    EXPECT_EQ(outcome.status, 0);
}

// A key the manual does not list is a key nobody finds.
TEST(SettingsFile, TheManualListsEveryKey) {
    std::string manual = file_text(std::string(ZEMVO_TEST_DATA) + "/../../data/zemvo.6.in");
    ASSERT_FALSE(manual.empty());
    // The manual's source writes a hyphen as \-, so unit-us may stand there as unit\-us. Erasing
    // the backslash leaves the hyphen at the same index, and the search goes on from there without
    // finding it again.
    for (std::size_t at = 0; (at = manual.find("\\-", at)) != std::string::npos;) {
        manual.erase(at, 1);
    }
    const std::size_t section = manual.find(".SH CONFIG FILE");
    ASSERT_NE(section, std::string::npos);
    // The second argument is a length, hence the subtraction. Were there no FILES heading, the
    // length would run past the end and substr would take the rest of the manual.
    const std::string listed = manual.substr(section, manual.find(".SH FILES") - section);
    // The keys come from the program's own list, so a key added there fails here until the manual
    // names it.
    for (const std::string_view key : settings_keys()) {
        EXPECT_NE(listed.find(key), std::string::npos) << key;
    }
}

// The documented sample config, as a new player copies it: every line taken, and its font one
// that a machine set up by tools/install-deps has.
TEST(SettingsFile, TheDocumentedSampleWorksOnAFreshMachine) {
    const std::string readme = file_text(std::string(ZEMVO_TEST_DATA) + "/../../docs/playing.md");
    const std::string start = "    # ~/.config/zemvo/zemvo.conf\n";
    const std::size_t at = readme.find(start);
    ASSERT_NE(at, std::string::npos);
    std::string sample;
    for (std::size_t line = at; line < readme.size() && readme.compare(line, 4, "    ") == 0;) {
        const std::size_t end = readme.find('\n', line);
        sample += readme.substr(line + 4, end - line - 4) + "\n";
        line = end + 1;
    }
    const Configured run(sample);
    const Outcome printed = run_binary({"--config", run.config, "--print-config"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.out.find("\nfont = /"), std::string::npos) << printed.out;
    // With no display the window cannot open; the font is loaded before, and is no trouble.
    const char* display = std::getenv("DISPLAY");
    const std::string kept = display != nullptr ? display : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const Outcome played = run_binary({"--config", run.config, "--window"});
    if (display != nullptr) {
        ::setenv("DISPLAY", kept.c_str(), 1);
    }
    EXPECT_EQ(played.err, "zemvo: cannot open a window: no display answers\n");
}

// A setting of the file found wrong only when it is used is told at its line, as a bad
// value is, not as an option nobody typed; given on the command line, as its option.
TEST(SettingsFile, ALaterFailureIsToldAtTheFilesLine) {
    const Configured run("mute = true\nfont = /nowhere/font.psf.gz\n");
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"--config", run.config, "--window"}, run.config + ":2: font: "},
        {{"--config", run.config, "--window", "--font", "/nowhere/else.psf"}, "--font: "},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run_binary(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err.rfind("zemvo: " + c.said, 0), 0U) << outcome.err;
    }
}

}  // namespace
}  // namespace zemvo::testing
