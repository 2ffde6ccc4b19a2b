// SPDX-License-Identifier: GPL-2.0-or-later
// The page drawn on a text terminal: escape sequences that bring the terminal from the
// picture it shows to the page as it is now, changed cells only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "render/look.hpp"
#include "render/page_image.hpp"
#include "screen/playfield.hpp"

namespace zemvo::terminal {

// How the terminal takes colours: the CGA's sixteen as 24-bit values; as the nearest of the
// 256-colour palette's fixed colours (its cube and grey ramp), which has the CGA's brown
// where the sixteen have only olive; or as the sixteen ANSI colours, which are the same
// sixteen in another order with dark yellow for brown.
enum class ColourDepth { ansi16, ansi256, truecolor };

// What COLORTERM and TERM say (null when unset): 24-bit for a COLORTERM of truecolor or
// 24bit, 256 colours for a TERM that names them (xterm-256color, tmux-256color), else 16.
ColourDepth colour_depth_from(const char* colorterm, const char* term);

// The CGA palette, as the attribute's colour numbers give it (brown, not dark yellow, at 6):
// the window's own, so both front ends show the same colours.
Rgb cga_colour(int colour);
// The 256-colour palette's nearest fixed colour to a CGA colour (brown is 130).
int colour_256(int colour);

struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

class Renderer {
public:
    using PageBytes = std::array<std::uint8_t, page_bytes>;

    // The colours come from `palette`: as they are at 24 bits, as the nearest of the 256
    // colours' fixed ones, or as the nearest of the sixteen (for the PC's palette, each its
    // own). With `blink` bright, bit 7 brightens the background instead of blinking.
    explicit Renderer(ColourDepth depth, PaletteChoice palette = PaletteChoice::pc,
                      BlinkChoice blink = BlinkChoice::blink);

    // The rows of the page a terminal shows when it has them all; with one row fewer, the
    // bottom row of the frame is left out: it holds nothing but the frame's edge, which no
    // rule changes, while every row above it may hold the field, the status or the title.
    static constexpr int least_rows = page_rows - 1;

    // The terminal has this size now; the next frame draws everything anew.
    void resize(TerminalSize size);

    // Appends to `out` what turns the terminal's picture into `page` and returns true, or
    // returns false and appends nothing when the terminal shows it already.
    bool frame(const PageBytes& page, std::string& out);
    // Whether frame() would draw anything.
    bool pending(const PageBytes& page) const;

    // The session's state in words ("paused · auto-fire", a prompt's hint), shown outside the
    // page: on the row below it when the terminal has one, else in the terminal's title.
    void set_state(std::string words) { state_ = std::move(words); }

    // Terminal columns per cell: 2 where 80 columns fit, else 1; 0 when the page does not fit
    // at all and a message stands in its place.
    int cell_columns() const { return cell_columns_; }
    bool shows_page() const { return cell_columns_ != 0; }
    // The page rows shown: 25, or 24 without the frame's bottom row; 0 with the message.
    int rows_shown() const { return rows_shown_; }
    // The terminal row of the state line (0-based), or -1 when the state is in the title.
    int state_row() const { return state_row_; }
    TerminalSize size() const { return size_; }

private:
    void full_frame(const PageBytes& page, std::string& out);
    void message(std::string& out);
    std::string title() const;
    bool title_current() const;
    void put_title(std::string& out);
    void put_state_line(std::string& out);
    void move_to(int row, int column, std::string& out);
    void put_cell(int cell_row, int cell_column, std::uint8_t character, std::uint8_t attribute,
                  std::string& out);

    ColourDepth depth_;
    BlinkChoice blink_;
    Palette colours_;
    std::array<int, 16> colours_256_{};
    std::array<int, 16> colours_16_{};  // the CGA colour number nearest each
    TerminalSize size_;
    int cell_columns_ = 0;
    int origin_row_ = 0;  // where the page's top-left cell sits, 0-based
    int origin_column_ = 0;
    int rows_shown_ = 0;
    int state_row_ = -1;

    std::string state_;
    std::string shown_state_;
    bool state_shown_ = false;
    std::string shown_title_;
    bool title_shown_ = false;

    PageBytes shown_{};
    bool shown_valid_ = false;
    bool message_shown_ = false;
    // The terminal's pen as the last output left it, when known.
    std::optional<std::uint8_t> pen_attribute_;
    std::optional<int> cursor_row_;
    std::optional<int> cursor_column_;
};

}  // namespace zemvo::terminal
