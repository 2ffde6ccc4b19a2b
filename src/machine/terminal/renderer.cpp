// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/terminal/renderer.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "machine/terminal/cp437.hpp"

namespace zemvo::terminal {

namespace {

// The attribute numbers its colours blue, green, red from bit 0 up; ANSI numbers them red,
// green, blue. Colour 6 is the CGA's brown, which ANSI terminals show at their colour 3.
constexpr std::array<int, 8> ansi_of_cga{0, 4, 2, 6, 1, 5, 3, 7};

// The sizes are compared first because std::equal walks `b` for as long as `a` lasts. The casts
// keep tolower() defined for bytes above 127, which are negative where char is signed.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void append_number(std::string& out, int value) { out += std::to_string(value); }

void append_rgb(std::string& out, const Rgb& colour) {
    append_number(out, colour.red);
    out += ';';
    append_number(out, colour.green);
    out += ';';
    append_number(out, colour.blue);
}

// One SGR that sets the whole pen, so nothing from an earlier cell lingers.
void append_pen(std::string& out, std::uint8_t attribute, ColourDepth depth) {
    // Bits 0 to 3 are the foreground, 4 to 6 the background, bit 7 blinking. In ANSI colours 0x1E
    // gives foreground 14 and background 1: 90 + 3 and 40 + 4, so the sequence is ESC[0;93;44m.
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    out += "\x1b[0;";
    // Steady cells need no code of their own, since the leading 0 has already turned blinking off.
    if ((attribute & 0x80U) != 0) {
        out += "5;";
    }
    if (depth == ColourDepth::truecolor) {
        out += "38;2;";
        append_rgb(out, text_palette[static_cast<std::size_t>(foreground)]);
        out += ";48;2;";
        append_rgb(out, text_palette[static_cast<std::size_t>(background)]);
    } else {
        // Bit 3 is the bright half of the foreground colours, which ANSI terminals number from 90
        // instead of 30.
        const int base = (foreground & 8) != 0 ? 90 : 30;
        append_number(out, base + ansi_of_cga[static_cast<std::size_t>(foreground & 7)]);
        out += ';';
        append_number(out, 40 + ansi_of_cga[static_cast<std::size_t>(background)]);
    }
    out += 'm';
}

// The words of `text` in lines of at most `width` characters; a word longer than a line is cut.
std::vector<std::string> wrap(std::string_view text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        // The last word has no space after it: find() then gives npos, which min() brings back to
        // the end of the text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        std::string word(text.substr(at, end - at));
        at = end + 1;
        // Two spaces in a row, or one at the start, give an empty word, which must not add a space
        // to the line.
        if (word.empty()) {
            continue;
        }
        // What is cut off is dropped, not carried to the next line. `width` must be positive,
        // since a negative one would turn into a huge size here.
        word.resize(std::min(word.size(), static_cast<std::size_t>(width)));
        // The tildes become spaces only after the split, so "a~b" counts as one word of three
        // characters and still shows as "a b".
        std::replace(word.begin(), word.end(), '~', ' ');
        // The 1 is the space that would join them: at width 10 a line of 8 and a word of 2 need
        // 11, so the word starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > static_cast<std::size_t>(width)) {
            lines.push_back(line);
            line.clear();
        }
        line += line.empty() ? word : " " + word;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

ColourDepth colour_depth_from(const char* colorterm) {
    // A string_view must not be built from a null pointer, so this test comes first.
    if (colorterm == nullptr) {
        return ColourDepth::ansi16;
    }
    const std::string_view value(colorterm);
    return equals_ignoring_case(value, "truecolor") || equals_ignoring_case(value, "24bit")
               ? ColourDepth::truecolor
               : ColourDepth::ansi16;
}

// The mask keeps the index inside the sixteen entries whatever comes in: 16 gives colour 0, -1
// gives 15.
Rgb cga_colour(int colour) { return text_palette[static_cast<std::size_t>(colour & 0x0F)]; }

void Renderer::resize(TerminalSize size) {
    size_ = size;
    if (size.rows < page_rows || size.columns < page_columns) {
        cell_columns_ = 0;
    } else {
        // With 40 page columns, a terminal of 100 gets two per cell and a left margin of (100 -
        // 80) / 2 = 10; one of 79 gets one per cell and a margin of 19.
        cell_columns_ = size.columns >= 2 * page_columns ? 2 : 1;
        origin_row_ = (size.rows - page_rows) / 2;
        origin_column_ = (size.columns - page_columns * cell_columns_) / 2;
    }
    // Both flags fall, whichever way the size went, so the next frame() writes either the whole
    // page or the message.
    shown_valid_ = false;
    message_shown_ = false;
}

bool Renderer::pending(const PageBytes& page) const {
    // While the page does not fit, its bytes do not matter: changes to them do not bring the
    // message out again.
    if (cell_columns_ == 0) {
        return !message_shown_;
    }
    return !shown_valid_ || page != shown_;
}

bool Renderer::frame(const PageBytes& page, std::string& out) {
    if (!pending(page)) {
        return false;
    }
    if (cell_columns_ == 0) {
        message(out);
        return true;
    }
    if (!shown_valid_) {
        full_frame(page, out);
        return true;
    }
    for (int row = 0; row < page_rows; ++row) {
        // Starts afresh in each row, so a gap is only ever bridged between two cells of the same
        // row.
        int last_written = -1;
        for (int column = 0; column < page_columns; ++column) {
            const std::size_t at = static_cast<std::size_t>(cell_at(row, column));
            if (page[at] == shown_[at] && page[at + 1] == shown_[at + 1]) {
                continue;
            }
            // A cell or two left alone between changed ones costs less to write again than
            // a cursor move, as long as it needs no change of colour.
            if (last_written >= 0 && column - last_written <= 3) {
                bool same_pen = true;
                for (int between = last_written + 1; between < column; ++between) {
                    const auto b = static_cast<std::size_t>(cell_at(row, between));
                    // The pen is still that of the last cell written. Every cell in the gap has to
                    // match it, or the bridge would cost a colour sequence.
                    same_pen = same_pen && pen_attribute_ == page[b + 1];
                }
                if (same_pen) {
                    // If columns 5 and 8 changed, 6 and 7 are written again here and the cursor
                    // arrives at 8 by itself. Without the bridge, put_cell() moves it there.
                    for (int between = last_written + 1; between < column; ++between) {
                        const auto b = static_cast<std::size_t>(cell_at(row, between));
                        put_cell(row, between, page[b], page[b + 1], out);
                    }
                }
            }
            put_cell(row, column, page[at], page[at + 1], out);
            last_written = column;
        }
    }
    // Copied only after the loop, which needs the old picture to compare with.
    shown_ = page;
    return true;
}

void Renderer::full_frame(const PageBytes& page, std::string& out) {
    // Blank the terminal in its own colours first, so nothing of an earlier picture or of a
    // larger size stays around the page.
    out += "\x1b[0m\x1b[2J";
    // The reset above leaves a pen that matches no attribute on record, and the cursor's place is
    // not known. Forgetting all three makes the first put_cell() send a move and a full pen.
    pen_attribute_.reset();
    cursor_row_.reset();
    cursor_column_.reset();
    for (int row = 0; row < page_rows; ++row) {
        for (int column = 0; column < page_columns; ++column) {
            const std::size_t at = static_cast<std::size_t>(cell_at(row, column));
            put_cell(row, column, page[at], page[at + 1], out);
        }
    }
    shown_ = page;
    shown_valid_ = true;
}

void Renderer::message(std::string& out) {
    out += "\x1b[0m\x1b[2J";
    pen_attribute_.reset();
    cursor_row_.reset();
    cursor_column_.reset();
    // Sizes are written with '~' between their parts, so that no line breaks inside one.
    auto dimensions = [](int columns, int rows) {
        return std::to_string(columns) + "~x~" + std::to_string(rows);
    };
    const std::string text = "Zemvo needs a terminal of at least " +
                             dimensions(page_columns, page_rows) + "; this one is " +
                             dimensions(size_.columns, size_.rows) +
                             ". The game goes on: enlarge the terminal to see it.";
    // With no rows or columns there is nowhere to write, yet the message still counts as shown
    // below, so pending() does not keep asking for it.
    if (size_.columns > 0 && size_.rows > 0) {
        std::vector<std::string> lines = wrap(text, size_.columns);
        // Lines that do not fit are dropped from the end, which also keeps `top` from going
        // negative. wrap() does the same for `left` by keeping lines within the width.
        if (lines.size() > static_cast<std::size_t>(size_.rows)) {
            lines.resize(static_cast<std::size_t>(size_.rows));
        }
        const int top = (size_.rows - static_cast<int>(lines.size())) / 2;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int left = (size_.columns - static_cast<int>(lines[i].size())) / 2;
            move_to(top + static_cast<int>(i), left, out);
            out += lines[i];
        }
        // The text went out without the cursor being tracked, so the place move_to() recorded is
        // out of date.
        cursor_row_.reset();
        cursor_column_.reset();
    }
    message_shown_ = true;
    // The message has replaced the page, so shown_ can no longer serve as the base for a partial
    // update.
    shown_valid_ = false;
}

void Renderer::move_to(int row, int column, std::string& out) {
    // An empty optional equals no number, so an unknown position always leads to a move.
    if (cursor_row_ == row && cursor_column_ == column) {
        return;
    }
    out += "\x1b[";
    // Rows and columns count from 0 here but from 1 in the sequence: row 0, column 10 becomes
    // ESC[1;11H.
    append_number(out, row + 1);
    out += ';';
    append_number(out, column + 1);
    out += 'H';
    cursor_row_ = row;
    cursor_column_ = column;
}

void Renderer::put_cell(int cell_row, int cell_column, std::uint8_t character,
                        std::uint8_t attribute, std::string& out) {
    const int row = origin_row_ + cell_row;
    const int column = origin_column_ + cell_column * cell_columns_;
    // Besides placing the cursor, this leaves both cursor optionals set, even when it sends
    // nothing. The column update at the end relies on that.
    move_to(row, column, out);
    // Neighbours with the same attribute share one colour sequence; an unknown pen differs from
    // every attribute.
    if (pen_attribute_ != attribute) {
        append_pen(out, attribute, depth_);
        pen_attribute_ = attribute;
    }
    if (cell_columns_ == 2) {
        // The glyph comes in two parts so that the cell fills both of its terminal columns.
        const WideGlyph glyph = cp437_wide_glyph(character);
        out += glyph.first;
        out += glyph.second;
    } else {
        out += cp437_glyph(character);
    }
    // At the right edge the cursor stays on the last column (wrapping is off), so its place
    // is no longer known for sure.
    if (column + cell_columns_ >= size_.columns) {
        // The next move_to() then sends a full position instead of trusting a column past the
        // edge.
        cursor_row_.reset();
        cursor_column_.reset();
    } else {
        *cursor_column_ += cell_columns_;
    }
}

}  // namespace zemvo::terminal
