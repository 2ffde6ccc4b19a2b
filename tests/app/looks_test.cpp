// SPDX-License-Identifier: GPL-2.0-or-later
// The looks of the front ends on real pages of the game: the palettes as --screenshot draws
// them (the colour-blind set checked under simulated colour blindness), blink as bright
// background, the CRT picture, and calm flashing on the title's stream of pictures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/session.hpp"
#include "capture/read_png.hpp"
#include "capture/screenshot.hpp"
#include "fixture.hpp"
#include "machine/pc/speaker_wave.hpp"
#include "render/font.hpp"
#include "render/look.hpp"
#include "run_binary.hpp"
#include "scratch_folder.hpp"
#include "screen/glyphs.hpp"

namespace zemvo {
namespace {

using Page = std::array<std::uint8_t, page_bytes>;
using Scratch = testing::ScratchFolder;

// The README's crowded game: the mould grown, blocks and suns about, the arrow firing.
constexpr char play_input[] = R"(65537 tap Space
65600 tap 1
65700 tap Space
966000 press Space
1014000 release Space
1100000 tap Q
1100000 press Space
)";

// Pages of a headless run of the game, `frame_units` apart (with what the run's input file
// says), as a real-time front end at 60 pictures a second would see them.
class PageStream final : public FrontEnd {
public:
    explicit PageStream(std::uint64_t frame_units) : frame_units_(frame_units) {}
    void clock_advanced(Machine& machine) override {
        if (schedule != nullptr) {
            schedule->deliver_due(machine);
        }
        while (machine.clock() >= next_) {
            pages.push_back({next_, machine.video().bytes()});
            next_ += frame_units_;
        }
    }
    struct Shot {
        std::uint64_t clock;
        Page page;
    };
    std::vector<Shot> pages;
    InputSchedule* schedule = nullptr;

private:
    std::uint64_t frame_units_;
    std::uint64_t next_ = 0;
};

// The page at `until`, with the input file's keys.
Page page_at(std::uint64_t until, const std::string& input_text) {
    Scratch scratch;
    std::vector<std::string> arguments{"--headless", "--until", std::to_string(until)};
    if (!input_text.empty()) {
        std::ofstream(scratch.path("input.txt")) << input_text;
        arguments.insert(arguments.end(), {"--input", scratch.path("input.txt")});
    }
    Session session(parse_options(arguments), SessionKind::headless);
    PageStream stream(until);
    stream.schedule = session.input();
    std::ostringstream err;
    (void)session.run(stream, err);
    return session.machine()->video().bytes();
}

// ---- Colour vision: Machado, Oliveira and Fernandes (2009) at full severity, in linear
// RGB, and the CIEDE2000 difference of the colours seen.
using Matrix = std::array<std::array<double, 3>, 3>;
const std::map<std::string, Matrix> deficiencies{
    {"protanopia",
     {{{0.152286, 1.052583, -0.204868},
       {0.114503, 0.786281, 0.099216},
       {-0.003882, -0.048116, 1.051998}}}},
    {"deuteranopia",
     {{{0.367322, 0.860646, -0.227968},
       {0.280085, 0.672501, 0.047413},
       {-0.011820, 0.042940, 0.968881}}}},
    {"tritanopia",
     {{{1.255528, -0.076749, -0.178779},
       {-0.078411, 0.930809, 0.147602},
       {0.004733, 0.691367, 0.303900}}}},
};

struct Lab {
    double l, a, b;
};

Lab seen(const Rgb& colour, const Matrix& m) {
    const auto linear = [](std::uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const std::array<double, 3> in{linear(colour.red), linear(colour.green), linear(colour.blue)};
    std::array<double, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        rgb[i] = std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 0.0, 1.0);
    }
    const double x = (0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2]) / 0.95047;
    const double y = 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
    const double z = (0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2]) / 1.08883;
    const auto f = [](double t) {
        constexpr double d = 6.0 / 29.0;
        return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double ciede2000(const Lab& p, const Lab& q) {
    constexpr double pi = 3.14159265358979323846;
    const auto rad = [](double degrees) { return degrees * pi / 180; };
    const double c1 = std::hypot(p.a, p.b);
    const double c2 = std::hypot(q.a, q.b);
    const double c_mean = (c1 + c2) / 2;
    const double g =
        0.5 * (1 - std::sqrt(std::pow(c_mean, 7) / (std::pow(c_mean, 7) + std::pow(25, 7))));
    const double a1 = (1 + g) * p.a;
    const double a2 = (1 + g) * q.a;
    const double c1p = std::hypot(a1, p.b);
    const double c2p = std::hypot(a2, q.b);
    const auto hue = [&](double b, double a) {
        if (a == 0 && b == 0) {
            return 0.0;
        }
        const double h = std::atan2(b, a) * 180 / pi;
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p.b, a1);
    const double h2 = hue(q.b, a2);
    const double dl = q.l - p.l;
    const double dc = c2p - c1p;
    double dh = 0;
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        dh = dh > 180 ? dh - 360 : dh < -180 ? dh + 360 : dh;
    }
    const double d_hue = 2 * std::sqrt(c1p * c2p) * std::sin(rad(dh / 2));
    const double l_mean = (p.l + q.l) / 2;
    const double cp_mean = (c1p + c2p) / 2;
    double h_mean = h1 + h2;
    if (c1p * c2p != 0) {
        h_mean =
            std::abs(h1 - h2) > 180 ? (h1 + h2 + (h1 + h2 < 360 ? 360 : -360)) / 2 : (h1 + h2) / 2;
    }
    const double t = 1 - 0.17 * std::cos(rad(h_mean - 30)) + 0.24 * std::cos(rad(2 * h_mean)) +
                     0.32 * std::cos(rad(3 * h_mean + 6)) - 0.20 * std::cos(rad(4 * h_mean - 63));
    const double d_theta = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
    const double rc =
        2 * std::sqrt(std::pow(cp_mean, 7) / (std::pow(cp_mean, 7) + std::pow(25, 7)));
    const double sl =
        1 + 0.015 * std::pow(l_mean - 50, 2) / std::sqrt(20 + std::pow(l_mean - 50, 2));
    const double sc = 1 + 0.045 * cp_mean;
    const double sh = 1 + 0.015 * cp_mean * t;
    const double rt = -std::sin(rad(2 * d_theta)) * rc;
    return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(d_hue / sh, 2) +
                     rt * (dc / sc) * (d_hue / sh));
}

TEST(ColourVision, TheDifferenceFormulaGivesSharmasPublishedValues) {
    // Pairs 1, 7 and 17 of Sharma, Wu and Dalal's test data.
    EXPECT_NEAR(ciede2000({50, 2.6772, -79.7751}, {50, 0, -82.7485}), 2.0425, 1e-4);
    EXPECT_NEAR(ciede2000({50, 0, 0}, {50, -1, 2}), 2.3669, 1e-4);
    EXPECT_NEAR(ciede2000({50, 2.5, 0}, {73, 25, -18}), 27.1492, 1e-4);
}

// The game's pieces: what moves, grows or is shot at on the field, and the frame.
bool is_piece(std::uint8_t character) {
    static const std::set<std::uint8_t> pieces{MOULD,
                                               BLOCK,
                                               SUN,
                                               HEART,
                                               CLUB,
                                               SMILEY,
                                               SHOT,
                                               PLAYER_UP,
                                               PLAYER_RIGHT,
                                               PLAYER_DOWN,
                                               PLAYER_LEFT,
                                               SPARK,
                                               FRAME_HORIZONTAL,
                                               FRAME_VERTICAL,
                                               FRAME_TOP_LEFT,
                                               FRAME_TOP_RIGHT,
                                               FRAME_BOTTOM_LEFT,
                                               FRAME_BOTTOM_RIGHT};
    return pieces.contains(character);
}

// A piece as the picture shows it: its character, its PC colours, and the colour of its
// strokes and of its ground in the picture.
struct PieceLook {
    std::uint8_t character;
    std::uint8_t pc_foreground;
    std::uint8_t pc_background;
    Rgb strokes;
    Rgb ground;
};

std::vector<PieceLook> pieces_in(const Page& page, const Image& picture) {
    const Font& font = builtin_font();
    std::vector<PieceLook> found;
    for (int row = 0; row < page_rows; ++row) {
        for (int column = 0; column < page_columns; ++column) {
            const auto at = static_cast<std::size_t>((row * page_columns + column) * 2);
            const std::uint8_t character = page[at];
            if (!is_piece(character)) {
                continue;
            }
            PieceLook piece{
                character, foreground_of(page[at + 1]), background_of(page[at + 1]), {}, {}};
            bool strokes = false;
            bool ground = false;
            for (int y = 0; y < font.height(); ++y) {
                for (int x = 0; x < font.width(); ++x) {
                    const bool set = (font.row(character, y)[x / 8] & (0x80U >> (x % 8))) != 0;
                    const Rgb colour =
                        picture.at(column * font.width() + x, row * font.height() + y);
                    (set ? piece.strokes : piece.ground) = colour;
                    (set ? strokes : ground) = true;
                }
            }
            if (!ground) {
                piece.ground = piece.strokes;  // a full block: no ground shows
            }
            found.push_back(piece);
        }
    }
    return found;
}

// The title (its list of targets shows every piece) and a crowded game, in the colour-blind
// palette as --screenshot writes them. Pieces of different colours on the PC stay apart by
// at least 15 under every simulated deficiency, from each other and from the field; pieces
// that share a PC colour differ by shape.
TEST(Palettes, TheColourBlindSetKeepsThePiecesApartUnderEveryDeficiency) {
    Scratch scratch;
    std::vector<PieceLook> pieces;
    const struct {
        std::uint64_t until;
        std::string input;
    } screens[] = {{70000, ""}, {1300000, play_input}};
    for (const auto& screen : screens) {
        std::vector<std::string> arguments{
            "--headless",   "--until",      std::to_string(screen.until), "--palette",
            "colour-blind", "--screenshot", scratch.path("shot.png")};
        if (!screen.input.empty()) {
            std::ofstream(scratch.path("input.txt")) << screen.input;
            arguments.insert(arguments.end(), {"--input", scratch.path("input.txt")});
        }
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(run_headless(parse_options(arguments), out, err), exit_done) << err.str();
        const auto found = pieces_in(page_at(screen.until, screen.input),
                                     testing::read_png(scratch.path("shot.png")));
        pieces.insert(pieces.end(), found.begin(), found.end());
    }
    // The pages hold every kind of piece but the spark, which lives for a moment only.
    std::set<std::uint8_t> kinds;
    std::map<std::uint8_t, Rgb> by_pc_colour;  // and the field's colour, at 16 + its number
    for (const PieceLook& piece : pieces) {
        kinds.insert(piece.character);
        by_pc_colour[piece.pc_foreground] = piece.strokes;
        by_pc_colour[static_cast<std::uint8_t>(16 + piece.pc_background)] = piece.ground;
    }
    for (const std::uint8_t kind :
         {MOULD, BLOCK, SUN, HEART, CLUB, SMILEY, SHOT, PLAYER_LEFT, FRAME_HORIZONTAL}) {
        EXPECT_TRUE(kinds.contains(kind)) << "no piece " << int(kind) << " on the pages";
    }
    const auto pc_colour = [](std::uint8_t key) { return key >= 16 ? key - 16 : key; };
    for (const auto& [name, matrix] : deficiencies) {
        for (auto a = by_pc_colour.begin(); a != by_pc_colour.end(); ++a) {
            for (auto b = std::next(a); b != by_pc_colour.end(); ++b) {
                if (pc_colour(a->first) == pc_colour(b->first)) {
                    continue;
                }
                EXPECT_GE(ciede2000(seen(a->second, matrix), seen(b->second, matrix)), 15.0)
                    << name << ": PC colours " << pc_colour(a->first) << " and "
                    << pc_colour(b->first);
            }
        }
    }
    const Font& font = builtin_font();
    for (const PieceLook& a : pieces) {
        for (const PieceLook& b : pieces) {
            if (a.pc_foreground != b.pc_foreground || a.character == b.character) {
                continue;
            }
            bool differ = false;
            for (int y = 0; y < font.height() && !differ; ++y) {
                differ = font.row(a.character, y)[0] != font.row(b.character, y)[0];
            }
            EXPECT_TRUE(differ) << "pieces " << int(a.character) << " and " << int(b.character)
                                << " share colour " << int(a.pc_foreground) << " and shape";
        }
    }
}

double luma(const Rgb& c) { return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue; }

// WCAG's contrast ratio of a colour on black.
double contrast_on_black(const Rgb& c) {
    const auto linear = [](std::uint8_t v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    return (l + 0.05) / 0.05;
}

// Each palette as --screenshot draws the title: its own colours where the PC's would be,
// and the property it is for.
TEST(Palettes, EachPaletteIsDrawnWithItsOwnColours) {
    Scratch scratch;
    const Page title = page_at(70000, "");
    for (const PaletteChoice choice : all_palettes) {
        const std::string name(palette_name(choice));
        std::ostringstream out;
        std::ostringstream err;
        const std::string path = scratch.path(name + ".png");
        ASSERT_EQ(run_headless(parse_options({"--headless", "--until", "70000", "--palette", name,
                                              "--screenshot", path}),
                               out, err),
                  exit_done)
            << err.str();
        Image expected;
        PageLook look;
        look.palette = &palette_colours(choice);
        render_page(title, builtin_font(), look, expected);
        EXPECT_EQ(testing::read_png(path).rgba, expected.rgba) << name;

        const Palette& colours = palette_colours(choice);
        EXPECT_EQ(colours[0], (Rgb{0, 0, 0})) << name << ": the field stays black";
        std::set<std::uint32_t> distinct;
        for (const Rgb& c : colours) {
            distinct.insert(static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue));
        }
        EXPECT_GE(distinct.size(), 15U) << name << ": colours the attribute tells apart";
        for (std::size_t i = 1; i < colours.size(); ++i) {
            switch (choice) {
            case PaletteChoice::pc:
                EXPECT_EQ(colours[i], text_palette[i]);
                break;
            case PaletteChoice::high_contrast:
                EXPECT_GE(contrast_on_black(colours[i]), 4.5) << name << " colour " << i;
                break;
            case PaletteChoice::green:
            case PaletteChoice::amber: {
                // One hue, in the PC colours' order of brightness.
                const Rgb& c = colours[i];
                const bool green = choice == PaletteChoice::green;
                EXPECT_EQ(green ? c.green : c.red, std::max({c.red, c.green, c.blue}))
                    << name << " colour " << i;
                for (std::size_t j = 1; j < colours.size(); ++j) {
                    if (luma(text_palette[i]) < luma(text_palette[j])) {
                        EXPECT_LT(luma(c), luma(colours[j])) << name << " " << i << " " << j;
                    }
                }
                break;
            }
            case PaletteChoice::colour_blind:
                break;  // the test above
            }
        }
    }
}

// Bit 7 either blinks the character or, as the VGA's intensity mode, brightens the
// background; the still picture shows blinking characters in their shown half.
TEST(Palettes, BlinkCanBeABrightBackground) {
    Scratch scratch;
    testing::TestWorld t;
    t.frame();
    t.put(9, 4, 0x9F58);  // white X on blue, blinking
    t.machine.set_cursor_shape(0x20, 0x00);
    const struct {
        BlinkChoice blink;
        Rgb ground;
    } cases[] = {{BlinkChoice::blink, text_palette[1]}, {BlinkChoice::bright, text_palette[9]}};
    for (const auto& c : cases) {
        LookSettings look;
        look.blink = c.blink;
        write_screenshot(t.machine, scratch.path("x.png"), look);
        const Image picture = testing::read_png(scratch.path("x.png"));
        EXPECT_EQ(picture.at(4 * 8, 9 * 16), c.ground);  // the X's top left is ground
    }
    EXPECT_EQ(parse_options({"--blink", "bright"}).look.blink, BlinkChoice::bright);
}

// The CRT picture: three pixels to a page pixel each way (so the file's 5:3 pixels still
// make the 4:3 screen), each page line darker in the gap at its end than along its beam,
// and the glow lighting the black beside a lit pixel.
TEST(Palettes, TheCrtPictureHasScanlinesAndGlow) {
    Scratch scratch;
    testing::TestWorld t;
    t.frame();
    t.put(10, 10, 0x0FDB);  // a white block
    t.machine.set_cursor_shape(0x20, 0x00);
    LookSettings look;
    look.crt = true;
    write_screenshot(t.machine, scratch.path("crt.png"), look);
    const Image picture = testing::read_png(scratch.path("crt.png"));
    ASSERT_EQ(picture.width, 960);
    ASSERT_EQ(picture.height, 1200);
    const int x = (10 * 8 + 4) * 3;
    for (int line = 10 * 16 + 2; line < 11 * 16 - 2; ++line) {
        const int top = line * 3;
        EXPECT_GT(picture.at(x, top).red, picture.at(x, top + 2).red + 40) << "line " << line;
        EXPECT_GT(picture.at(x, top + 1).red, picture.at(x, top + 2).red + 40) << "line " << line;
    }
    EXPECT_GT(picture.at((10 * 8 - 1) * 3 + 1, (10 * 16 + 8) * 3 + 1).red, 20);  // glow
    EXPECT_EQ(picture.at((10 * 8 - 4) * 3 + 1, (10 * 16 + 8) * 3 + 1).red, 0);   // and no more
}

// How often the cells of a stream of pictures change colour while their character stays:
// the most changes of one cell within any one second.
int most_colour_changes_a_second(const std::vector<std::pair<double, Page>>& stream) {
    int most = 0;
    for (std::size_t cell = 0; cell < page_bytes / 2; ++cell) {
        std::vector<double> changes;
        for (std::size_t i = 1; i < stream.size(); ++i) {
            const Page& before = stream[i - 1].second;
            const Page& now = stream[i].second;
            if (before[cell * 2] == now[cell * 2] && before[cell * 2 + 1] != now[cell * 2 + 1]) {
                changes.push_back(stream[i].first);
            }
        }
        std::size_t first = 0;
        for (std::size_t last = 0; last < changes.size(); ++last) {
            while (changes[last] - changes[first] >= 1000) {
                ++first;
            }
            most = std::max(most, static_cast<int>(last - first + 1));
        }
    }
    return most;
}

// The title at 60 pictures a second: its logo changes colour many times a second; under
// calm flashing no cell does more than three times, while every change of a character
// shows in the very picture it happens in.
TEST(CalmFlashing, TheTitlesLogoChangesColourAtMostThreeTimesASecond) {
    constexpr std::uint64_t unit_ns = 25000;
    constexpr std::uint64_t frame_units = 1000000000ULL / 60 / unit_ns;  // 666 units
    Session session(parse_options({"--headless", "--until", "400000"}), SessionKind::headless);
    PageStream frames(frame_units);
    std::ostringstream err;
    (void)session.run(frames, err);
    ASSERT_GT(frames.pages.size(), 500U);

    std::vector<std::pair<double, Page>> raw;
    std::vector<std::pair<double, Page>> calm;
    CalmPage filter;
    for (const auto& shot : frames.pages) {
        const double ms = static_cast<double>(shot.clock) * unit_ns / 1e6;
        raw.emplace_back(ms, shot.page);
        calm.emplace_back(ms, filter.update(shot.page, true, BlinkChoice::blink, ms));
        for (std::size_t cell = 0; cell < page_bytes; cell += 2) {
            ASSERT_EQ(calm.back().second[cell], shot.page[cell]) << "a character held back";
        }
    }
    EXPECT_GT(most_colour_changes_a_second(raw), 3);
    EXPECT_LE(most_colour_changes_a_second(calm), 3);
    EXPECT_GE(most_colour_changes_a_second(calm), 2);  // the logo still turns
}

// Blinking under calm flashing: in its slow phase, resolved into the cells, so that it too
// changes at most three times a second; as bright background it does not change at all.
TEST(CalmFlashing, BlinkingSlowsDownOrStays) {
    Page page{};
    page[0] = 'X';
    page[1] = 0x9F;  // white X on blue, blinking
    for (const BlinkChoice blink : {BlinkChoice::blink, BlinkChoice::bright}) {
        CalmPage filter;
        std::vector<std::pair<double, Page>> stream;
        for (double ms = 0; ms < 5000; ms += 1000.0 / 60) {
            const bool shown =
                static_cast<long long>(std::floor(ms / calm_blink_half_period_ms)) % 2 == 0;
            stream.emplace_back(ms, filter.update(page, shown, blink, ms));
        }
        const int changes = most_colour_changes_a_second(stream);
        if (blink == BlinkChoice::blink) {
            EXPECT_EQ(changes, 3);
            EXPECT_EQ(stream.front().second[1], 0x1F);  // shown: white on blue
            EXPECT_EQ(stream[40].second[1], 0x11);      // hidden: blue on blue
        } else {
            EXPECT_EQ(changes, 0);
            EXPECT_EQ(stream.back().second[1], 0x9F);
        }
    }
}

// The looks' and the sound's options: bad values refused with one line naming the option
// and what was given, exit status 2; good ones taken as given.
TEST(LookOptions, BadValuesAreRefusedAndGoodOnesTaken) {
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } bad[] = {
        {{"--palette", "purple"},
         "--palette: not pc, colour-blind, high-contrast, green or amber: \"purple\""},
        {{"--palette"}, "--palette: needs a value"},
        {{"--blink", "fast"}, "--blink: not blink or bright: \"fast\""},
        {{"--volume", "101"}, "--volume: not from 0 to 100: \"101\""},
        {{"--volume", "-1"}, "--volume: not a number: \"-1\""},
        {{"--volume", "loud"}, "--volume: not a number: \"loud\""},
        {{"--volume", ""}, "--volume: not a number: \"\""},
        {{"--speaker", "loud"}, "--speaker: not soft or raw: \"loud\""},
        {{"--calm-flashing=yes"}, "--calm-flashing: takes no value"},
        {{"--crt=1"}, "--crt: takes no value"},
        {{"--palete", "amber"}, "--palete: unknown option; did you mean --palette?"},
        {{"--calm-flashin"}, "--calm-flashin: unknown option; did you mean --calm-flashing?"},
        {{"--headless", "--until", "9", "--mute"}, "--mute: not with --headless"},
    };
    for (const auto& c : bad) {
        const testing::Outcome run = testing::run_binary(c.arguments);
        EXPECT_EQ(run.status, 2) << c.said;
        EXPECT_EQ(run.err.rfind("zemvo: " + c.said, 0), 0U) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    const Options options =
        parse_options({"--palette", "amber", "--blink=bright", "--calm-flashing", "--crt",
                       "--volume", "0", "--speaker", "raw"});
    EXPECT_EQ(options.look.palette, PaletteChoice::amber);
    EXPECT_EQ(options.look.blink, BlinkChoice::bright);
    EXPECT_TRUE(options.look.calm_flashing);
    EXPECT_TRUE(options.look.crt);
    EXPECT_EQ(options.volume, 0);
    EXPECT_EQ(options.speaker, SpeakerModel::raw);
    const Options plain = parse_options({});
    EXPECT_EQ(plain.look.palette, PaletteChoice::pc);
    EXPECT_FALSE(plain.look.calm_flashing || plain.look.crt || plain.volume || plain.speaker);
}

// --wav writes the exact square wave whatever the front ends' speaker, unless a model or a
// volume is asked for; the game itself is the same either way.
TEST(LookOptions, TheWavIsTheExactSquareUnlessAskedOtherwise) {
    Scratch scratch;
    const auto wav_of = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments{"--headless",
                                           "--until",
                                           "75000",
                                           "--input",
                                           std::string(ZEMVO_TEST_DATA) + "/app/early_beeps.txt",
                                           "--wav",
                                           scratch.path("sound.wav"),
                                           "--dump",
                                           scratch.path("dump.json")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(run_headless(parse_options(arguments), out, err), exit_done) << err.str();
        return std::make_pair(testing::file_text(scratch.path("sound.wav")),
                              testing::file_text(scratch.path("dump.json")));
    };
    const auto exact = wav_of({});
    const auto raw = wav_of({"--speaker", "raw", "--palette", "green", "--crt"});
    const auto soft = wav_of({"--speaker", "soft"});
    const auto quiet = wav_of({"--volume", "50"});
    EXPECT_EQ(raw.first, exact.first);
    EXPECT_NE(soft.first, exact.first);
    EXPECT_NE(quiet.first, exact.first);
    EXPECT_EQ(soft.first.size(), exact.first.size());
    for (const auto& run : {raw, soft, quiet}) {
        EXPECT_EQ(run.second, exact.second) << "the game's state moved with the sound";
    }
    // The exact square's samples are the full amplitude or its negative or silence.
    bool only_square = true;
    for (std::size_t i = 44; i + 1 < exact.first.size(); i += 2) {
        const auto sample =
            static_cast<std::int16_t>(static_cast<std::uint8_t>(exact.first[i]) |
                                      static_cast<std::uint8_t>(exact.first[i + 1]) << 8);
        only_square = only_square &&
                      (sample == 0 || sample == speaker_amplitude || sample == -speaker_amplitude);
    }
    EXPECT_TRUE(only_square);
}

}  // namespace
}  // namespace zemvo
