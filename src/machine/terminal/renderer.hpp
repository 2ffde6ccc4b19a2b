// SPDX-License-Identifier: GPL-2.0-or-later
// The page drawn on a text terminal: escape sequences that bring the terminal from the
// picture it shows to the page as it is now, changed cells only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/render/page_image.hpp"
#include "screen/playfield.hpp"

namespace zemvo::terminal {

// How the terminal takes colours: the CGA's sixteen as 24-bit values, or the sixteen ANSI
// colours, which are the same sixteen in another order.
enum class ColourDepth { ansi16, truecolor };

// What COLORTERM says (null when it is unset).
ColourDepth colour_depth_from(const char* colorterm);

// The CGA palette, as the attribute's colour numbers give it (brown, not dark yellow, at 6):
// the window's own, so both front ends show the same colours.
Rgb cga_colour(int colour);

struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

class Renderer {
public:
    using PageBytes = std::array<std::uint8_t, page_bytes>;

    explicit Renderer(ColourDepth depth) : depth_(depth) {}

    // The terminal has this size now; the next frame draws everything anew.
    void resize(TerminalSize size);
    // The terminal's contents are unknown (after a suspend): the next frame draws everything.
    void invalidate() { shown_valid_ = false; }

    // Appends to `out` what turns the terminal's picture into `page` and returns true, or
    // returns false and appends nothing when the terminal shows it already.
    bool frame(const PageBytes& page, std::string& out);
    // Whether frame() would draw anything.
    bool pending(const PageBytes& page) const;

    // Terminal columns per cell: 2 where 80 columns fit, else 1; 0 when the page does not fit
    // at all and a message stands in its place.
    int cell_columns() const { return cell_columns_; }
    TerminalSize size() const { return size_; }

private:
    void full_frame(const PageBytes& page, std::string& out);
    void message(std::string& out);
    void move_to(int row, int column, std::string& out);
    void put_cell(int cell_row, int cell_column, std::uint8_t character, std::uint8_t attribute,
                  std::string& out);

    ColourDepth depth_;
    TerminalSize size_;
    int cell_columns_ = 0;
    int origin_row_ = 0;  // where the page's top-left cell sits, 0-based
    int origin_column_ = 0;

    PageBytes shown_{};
    bool shown_valid_ = false;
    bool message_shown_ = false;
    // The terminal's pen as the last output left it, when known.
    std::optional<std::uint8_t> pen_attribute_;
    std::optional<int> cursor_row_;
    std::optional<int> cursor_column_;
};

}  // namespace zemvo::terminal
