// SPDX-License-Identifier: GPL-2.0-or-later
// --screenshot: the page at the stop as the window draws it, read back with libpng, and the
// ways a picture's place can be wrong, told before the run.
#include "capture/screenshot.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"
#include "capture/read_png.hpp"
#include "fixture.hpp"
#include "render/font.hpp"
#include "render/page_image.hpp"
#include "scratch_folder.hpp"

namespace zemvo {
namespace {

namespace fs = std::filesystem;

using Scratch = testing::ScratchFolder;

using testing::read_png;

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A page with something in every way a cell can look: game glyphs in their colours, a
// coloured background and a blinking character.
void paint(testing::TestWorld& t) {
    t.frame();
    t.put(5, 10, 0x02B1);   // mould
    t.put(5, 11, 0x01DB);   // block
    t.put(6, 12, 0x030F);   // sun
    t.put(7, 13, 0x0C03);   // heart
    t.put(12, 20, 0x0618);  // the player
    t.put(9, 3, 0x4E41);    // yellow on red
    t.put(9, 4, 0x8F58);    // white, blinking
}

TEST(Screenshot, ThePageAsTheWindowsRendererDrawsIt) {
    Scratch scratch;
    testing::TestWorld t;
    paint(t);
    t.machine.set_cursor_shape(0x20, 0x00);  // hidden, as in play
    const std::string path = scratch.path("page.png");
    write_screenshot(t.machine, path);

    Image expected;
    render_page(t.page.bytes(), builtin_font(), PageLook{}, expected);
    const Image picture = read_png(path);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 400);
    EXPECT_EQ(picture.rgba, expected.rgba);
    // The blinking X is in its shown half: its white strokes are there.
    bool white = false;
    for (int y = 9 * 16; y < 10 * 16; ++y) {
        for (int x = 4 * 8; x < 5 * 8; ++x) {
            white = white || picture.at(x, y) == text_palette[15];
        }
    }
    EXPECT_TRUE(white);
    // The file asks for pixels 5 wide to 3 high, so that viewers show the page at 4:3.
    const std::string bytes = file_bytes(path);
    const auto phys = bytes.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    EXPECT_EQ(bytes.substr(phys + 4, 9), std::string("\0\0\0\3\0\0\0\5\0", 9));
}

TEST(Screenshot, AVisibleCursorIsDrawnAsTheWindowDrawsItAndAHiddenOneIsNot) {
    Scratch scratch;
    testing::TestWorld t;
    paint(t);
    t.machine.set_cursor_shape(6, 7);
    t.machine.set_cursor_position(12, 30);
    const std::string shown = scratch.path("shown.png");
    write_screenshot(t.machine, shown);
    Image expected;
    PageLook look;
    look.cursor = PageLook::CursorCell{12, 30};
    render_page(t.page.bytes(), builtin_font(), look, expected);
    const Image picture = read_png(shown);
    EXPECT_EQ(picture.rgba, expected.rgba);
    // The underline on the cell's last rows, in the cell's green.
    EXPECT_EQ(picture.at(30 * 8 + 3, 12 * 16 + 15), text_palette[2]);

    t.machine.set_cursor_shape(0x20, 7);
    const std::string hidden = scratch.path("hidden.png");
    write_screenshot(t.machine, hidden);
    EXPECT_EQ(read_png(hidden).at(30 * 8 + 3, 12 * 16 + 15), text_palette[0]);
}

TEST(Screenshot, WrongPlacesAreNamed) {
    Scratch scratch;
    const struct {
        std::string path;
        std::string message_part;
    } cases[] = {
        {"", "needs a file name"},
        {scratch.path("no/such/folder/x.png"), "no folder"},
        {scratch.path(""), "is a folder"},
    };
    for (const auto& c : cases) {
        const auto problem = screenshot_place_problem(c.path);
        ASSERT_TRUE(problem.has_value()) << c.path;
        EXPECT_NE(problem->find(c.message_part), std::string::npos) << *problem;
    }
    EXPECT_FALSE(screenshot_place_problem(scratch.path("fine.png")).has_value());
    EXPECT_FALSE(screenshot_place_problem("relative-name.png").has_value());
}

// What screenshot_place_problem says of `path` ("" for no problem), asked as the user
// "nobody" when the test runs as root: root may write in any folder, and CI runs as root.
std::optional<std::string> place_problem_unprivileged(const std::string& path) {
    if (::geteuid() != 0) {
        return screenshot_place_problem(path);
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        ADD_FAILURE() << "running as root, and there is no user \"nobody\" to ask as";
        return std::nullopt;
    }
    int answer[2];
    if (::pipe(answer) != 0) {
        ADD_FAILURE() << "no pipe";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
            ::setuid(nobody->pw_uid) != 0) {
            ::_exit(3);
        }
        const auto problem = screenshot_place_problem(path);
        const std::string told = problem ? "!" + *problem : "";
        const bool written =
            ::write(answer[1], told.data(), told.size()) == static_cast<ssize_t>(told.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(answer[1]);
    std::string told;
    char buffer[256];
    for (ssize_t n = 0; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) {
        told.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the check as nobody did not run (status " << status << ")";
        return std::nullopt;
    }
    if (told.empty()) {
        return std::nullopt;
    }
    return told.substr(1);
}

TEST(Screenshot, AFolderThatCannotBeWrittenIsToldBeforeTheRun) {
    Scratch scratch;
    // Open to everyone but for writing, so that only the write is refused.
    fs::permissions(scratch.path(""), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    const std::string folder = scratch.path("locked");
    fs::create_directories(folder);
    const auto open = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // Writable, the same folder is fine: what is refused below is the folder's lock alone.
    fs::permissions(
        folder, open | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    EXPECT_EQ(place_problem_unprivileged(folder + "/x.png"), std::nullopt);
    fs::permissions(folder, open);
    const auto problem = place_problem_unprivileged(folder + "/x.png");
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("cannot write"), std::string::npos) << *problem;
}

TEST(Screenshot, AHeadlessRunWritesThePictureAtTheStopOrRefusesBeforeItStarts) {
    Scratch scratch;
    {
        // The title's page at the stop (the cursor hidden by then), as the dump gives it.
        Options options = parse_options({"--headless", "--until", "70000", "--screenshot",
                                         scratch.path("title.png"), "--dump", "-"});
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(run_headless(options, out, err), exit_done) << err.str();
        const Image picture = read_png(scratch.path("title.png"));
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.height, 400);
        const std::string dump = out.str();
        const auto page_at = dump.find("\"page\"");
        ASSERT_NE(page_at, std::string::npos);
        const auto hex_at = dump.find('"', dump.find(':', page_at)) + 1;
        std::array<std::uint8_t, page_bytes> page{};
        for (std::size_t i = 0; i < page.size(); ++i) {
            page[i] =
                static_cast<std::uint8_t>(std::stoi(dump.substr(hex_at + 2 * i, 2), nullptr, 16));
        }
        Image expected;
        render_page(page, builtin_font(), PageLook{}, expected);
        EXPECT_EQ(picture.rgba, expected.rgba);
    }
    {
        // A picture that could not be put anywhere: nothing runs, no dump is begun.
        Options options =
            parse_options({"--headless", "--until", "65536", "--screenshot",
                           scratch.path("missing/x.png"), "--dump", scratch.path("state.json")});
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(run_headless(options, out, err), exit_failure);
        EXPECT_EQ(err.str().rfind("zemvo: --screenshot: no folder", 0), 0U) << err.str();
        EXPECT_FALSE(fs::exists(scratch.path("state.json")));
    }
    {
        // The picture over the dump would lose one of them.
        const std::string same = scratch.path("both");
        Options options =
            parse_options({"--headless", "--until", "65536", "--screenshot", same, "--dump", same});
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(run_headless(options, out, err), exit_usage);
        EXPECT_NE(err.str().find("--screenshot"), std::string::npos) << err.str();
    }
}

TEST(Screenshot, OnlyAHeadlessRunTakesThePicture) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--screenshot", "x.png"}, {"--tty", "--screenshot", "x.png"}}) {
        try {
            (void)parse_options(arguments);
            ADD_FAILURE() << "accepted " << arguments.back();
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), "--screenshot: only with --headless");
        }
    }
    EXPECT_EQ(parse_options({"--headless", "--until", "1", "--screenshot=p.png"}).screenshot,
              "p.png");
}

}  // namespace
}  // namespace zemvo
