// SPDX-License-Identifier: GPL-2.0-or-later
#include "flow/title.hpp"

#include <array>
#include <string_view>

#include "keyboard/command_keys.hpp"
#include "machine/pc/machine.hpp"
#include "screen/frame.hpp"
#include "screen/glyphs.hpp"
#include "screen/random.hpp"
#include "screen/text.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

constexpr std::uint8_t divider_column = 26;
constexpr int drain_polls = 3000;
constexpr std::uint32_t colour_step_units = 750;
// Where "Press any key to begin" stands on the title page (row 21 of the lines below).
constexpr int title_prompt_row = 21;
constexpr int title_prompt_column = 3;
constexpr int title_prompt_length = 22;

// The logo, rows 7 to 15 from column 2: B is the lower half block, T the upper, L the left
// half and R the right. Horizontal strokes are half a row thick and vertical ones half a
// column, so the letters join up cleanly; a tall Z, then e, m, v, o on one baseline.
constexpr std::array<std::string_view, 9> logo_rows{
    "BBBBBB",
    "    BT",
    "   BT",
    "  BT   BBB BBBBB B B BBB",
    " BT    L R L L R L R L R",
    "BT     LTT L L R L R L R",
    "L      L   L L R TBT L R",
    "TTTTTT TTT T T T  T  TTT",
    "",
};

struct Builder {
    std::vector<std::uint8_t> bytes;

    Builder& column(std::uint8_t start) {
        bytes.push_back(start);
        return *this;
    }
    Builder& repeat(std::uint8_t glyph, int count) {
        bytes.insert(bytes.end(), static_cast<std::size_t>(count), glyph);
        return *this;
    }
    Builder& text(std::string_view characters) {
        for (const char c : characters) {
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
        return *this;
    }
    Builder& glyph(std::uint8_t g) { return repeat(g, 1); }
    Builder& spaces(int count) { return repeat(' ', count); }
    Builder& end() {
        bytes.push_back(0);
        return *this;
    }
};

std::uint8_t logo_glyph(char letter) {
    switch (letter) {
    case 'B':
        return LOWER_HALF;
    case 'T':
        return UPPER_HALF;
    case 'L':
        return LEFT_HALF;
    case 'R':
        return RIGHT_HALF;
    default:
        return ' ';
    }
}

std::vector<std::uint8_t> make_title_lines() {
    constexpr std::uint8_t top_ten_rule = 0xC7;
    constexpr std::uint8_t thin_rule = 0xC4;
    constexpr std::uint8_t legend_rule = 0xCC;
    // One chain a row, as the rows stand on the screen.
    // clang-format off
    Builder b;
    // Rows 2 to 6: mould ageing into blocks and suns, a heart and a club, beside the top ten.
    b.column(1).repeat(SUN, 3).glyph(BLOCK).glyph(MOULD).spaces(6).glyph(HEART).spaces(13)
        .glyph(FRAME_VERTICAL).spaces(2).text("Top  Ten").end();
    b.column(1).repeat(SUN, 2).glyph(BLOCK).glyph(MOULD).spaces(21).glyph(FRAME_VERTICAL).end();
    b.column(1).glyph(SUN).glyph(BLOCK).glyph(MOULD).spaces(22).glyph(FRAME_VERTICAL).spaces(3)
        .text("Scores").end();
    b.column(1).glyph(BLOCK).glyph(MOULD).spaces(16).glyph(CLUB).spaces(6).glyph(top_ten_rule)
        .repeat(thin_rule, 12).end();
    b.column(1).glyph(MOULD).spaces(24).glyph(FRAME_VERTICAL).end();
    // Rows 7 to 15: the logo, padded up to the divider.
    constexpr std::uint8_t logo_column = 2;
    for (const std::string_view row : logo_rows) {
        b.column(logo_column);
        for (const char letter : row) {
            b.glyph(logo_glyph(letter));
        }
        b.spaces(divider_column - logo_column - static_cast<int>(row.size()))
            .glyph(FRAME_VERTICAL).end();
    }
    // Rows 16 to 23: the underline, the points legend, the prompt and the credit.
    b.column(3).repeat(LOWER_HALF, 22).spaces(1).glyph(legend_rule).repeat(FRAME_HORIZONTAL, 12)
        .end();
    b.column(4).repeat(UPPER_HALF, 20).spaces(2).glyph(FRAME_VERTICAL).spaces(3).text("POINTS")
        .end();
    b.column(divider_column).glyph(FRAME_VERTICAL).end();
    b.column(2).glyph(PLAYER_UP).spaces(23).glyph(FRAME_VERTICAL).spaces(1).glyph(SUN)
        .text("= 1 ").glyph(CLUB).text("= 50").end();
    b.column(divider_column).glyph(FRAME_VERTICAL).spaces(1).glyph(BLOCK).text("= 7 ")
        .glyph(HEART).text("=100").end();
    b.column(3).text("Press any key to begin ").glyph(FRAME_VERTICAL).spaces(1).glyph(MOULD)
        .text("=15 ").glyph(SMILEY).text("=200").end();
    b.column(3).repeat(thin_rule, 22).spaces(1).glyph(FRAME_VERTICAL).end();
    b.column(3).text("A game by Wenlo").spaces(8).glyph(FRAME_VERTICAL).end();
    // clang-format on
    return b.bytes;
}

}  // namespace

const std::vector<std::uint8_t> title_lines = make_title_lines();

void cycle_logo_colours(World& world) {
    Playfield& page = world.page;
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        if (page.cell_char(offset) > BLOCK) {
            page.set_attr(offset, static_cast<std::uint8_t>((page.cell_attr(offset) + 1) & 7));
        }
    }
    world.machine.delay(colour_step_units);
}

void show_title(World& world) {
    WorldState& state = world.state;
    Machine& machine = world.machine;
    draw_frame(world);

    const std::uint8_t* entry = title_lines.data();
    for (std::uint8_t row = 2; row <= 23; ++row) {
        set_cursor(world, row, entry[0]);
        entry = write_text(world, entry + 1);
    }
    for (std::uint8_t slot = 0; slot < 10; ++slot) {
        set_cursor(world, static_cast<std::uint8_t>(6 + slot), 28);
        write_number(world, state.hs_scores[slot]);
    }
    // Names after all the scores, each over the second blank behind its score. A name is a
    // text that ends after its fourth byte, so a 0 byte in it ends it early.
    for (std::uint8_t slot = 0; slot < 10; ++slot) {
        set_cursor(world, static_cast<std::uint8_t>(6 + slot), 34);
        std::array<std::uint8_t, hs_name_length + 1> name{};
        for (std::size_t i = 0; i < hs_name_length; ++i) {
            name[i] = state.hs_names[slot][i];
        }
        write_text(world, name.data());
    }

    // Keys already waiting, or pressed in the next moment, must not start a game.
    for (int poll = 0; poll < drain_polls; ++poll) {
        poll_keys(world);
    }

    world.wait_began(KeyWait::title, title_prompt_row, title_prompt_column, title_prompt_length);
    std::uint8_t passes = 0;
    for (;;) {
        random_next(world);
        const bool key = machine.key_available();
        if (!key) {
            machine.delay(Machine::idle_look_units);
        }
        passes = static_cast<std::uint8_t>(passes + 1);
        if (passes == 0) {
            cycle_logo_colours(world);
        }
        if (key) {
            break;
        }
    }
    machine.read_key();
    world.wait_ended(KeyWait::title);
}

}  // namespace zemvo
