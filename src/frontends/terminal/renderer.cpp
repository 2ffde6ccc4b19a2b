// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/terminal/renderer.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "frontends/terminal/cp437.hpp"

namespace zemvo::terminal {

namespace {

// The attribute numbers its colours blue, green, red from bit 0 up; ANSI numbers them red,
// green, blue. Colour 6 is the CGA's brown, which ANSI terminals show at their colour 3.
constexpr std::array<int, 8> ansi_of_cga{0, 4, 2, 6, 1, 5, 3, 7};

// The terminal's title: the game's name, and the state when it has no row of its own.
constexpr std::string_view title_name = "Zemvo";
constexpr std::string_view title_lead = "Zemvo \u2014 ";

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

// The nearest colour of the 256-colour palette's 6 x 6 x 6 cube (16 to 231) or its grey ramp
// (232 to 255); the palette's first sixteen are the terminal's own choice and may be anything.
int nearest_256(const Rgb& colour) {
    constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
    const auto nearest_level = [&levels](int value) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < levels.size(); ++i) {
            if (std::abs(levels[i] - value) < std::abs(levels[best] - value)) {
                best = i;
            }
        }
        return best;
    };
    const auto distance = [&colour](int red, int green, int blue) {
        return (red - colour.red) * (red - colour.red) +
               (green - colour.green) * (green - colour.green) +
               (blue - colour.blue) * (blue - colour.blue);
    };
    const std::size_t r = nearest_level(colour.red);
    const std::size_t g = nearest_level(colour.green);
    const std::size_t b = nearest_level(colour.blue);
    const int cube = 16 + static_cast<int>(36 * r + 6 * g + b);
    const int cube_distance = distance(levels[r], levels[g], levels[b]);
    int grey = 232;
    for (int step = 1; step < 24; ++step) {
        const int level = 8 + 10 * step;
        const int best = 8 + 10 * (grey - 232);
        if (distance(level, level, level) < distance(best, best, best)) {
            grey = 232 + step;
        }
    }
    const int grey_level = 8 + 10 * (grey - 232);
    return distance(grey_level, grey_level, grey_level) < cube_distance ? grey : cube;
}

// The nearest of the CGA's sixteen colours, for a terminal that has only those.
int nearest_16(const Rgb& colour) {
    int best = 0;
    int best_distance = -1;
    for (int i = 0; i < 16; ++i) {
        const Rgb& c = text_palette[static_cast<std::size_t>(i)];
        const int distance = (c.red - colour.red) * (c.red - colour.red) +
                             (c.green - colour.green) * (c.green - colour.green) +
                             (c.blue - colour.blue) * (c.blue - colour.blue);
        if (best_distance < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

struct Pen {
    ColourDepth depth;
    BlinkChoice blink;
    const Palette& colours;
    const std::array<int, 16>& colours_256;
    const std::array<int, 16>& colours_16;
};

// One SGR that sets the whole pen, so nothing from an earlier cell lingers.
void append_pen(std::string& out, std::uint8_t attribute, const Pen& pen) {
    const CellColours cell = cell_colours(attribute, pen.blink);
    const std::size_t foreground = cell.foreground;
    const std::size_t background = cell.background;
    out += "\x1b[0;";
    if (pen.blink == BlinkChoice::blink && blinks(attribute)) {
        out += "5;";
    }
    switch (pen.depth) {
    case ColourDepth::truecolor:
        out += "38;2;";
        append_rgb(out, pen.colours[foreground]);
        out += ";48;2;";
        append_rgb(out, pen.colours[background]);
        break;
    case ColourDepth::ansi256:
        out += "38;5;";
        append_number(out, pen.colours_256[foreground]);
        out += ";48;5;";
        append_number(out, pen.colours_256[background]);
        break;
    case ColourDepth::ansi16: {
        const int front = pen.colours_16[foreground];
        const int back = pen.colours_16[background];
        append_number(
            out, ((front & 8) != 0 ? 90 : 30) + ansi_of_cga[static_cast<std::size_t>(front & 7)]);
        out += ';';
        append_number(
            out, ((back & 8) != 0 ? 100 : 40) + ansi_of_cga[static_cast<std::size_t>(back & 7)]);
        break;
    }
    }
    out += 'm';
}

// How many columns a text of our own takes: one for each character (no wide ones in it).
int text_columns(std::string_view text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
    }));
}

// The first `columns` characters of a text of our own.
std::string_view first_columns(std::string_view text, int columns) {
    std::size_t at = 0;
    for (int seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U && seen++ == columns) {
            break;
        }
    }
    return text.substr(0, at);
}

// The words of `text` in lines of at most `width` characters; a word longer than a line is cut.
std::vector<std::string> wrap(std::string_view text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        std::string word(text.substr(at, end - at));
        at = end + 1;
        if (word.empty()) {
            continue;
        }
        word.resize(std::min(word.size(), static_cast<std::size_t>(width)));
        std::replace(word.begin(), word.end(), '~', ' ');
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

ColourDepth colour_depth_from(const char* colorterm, const char* term) {
    if (colorterm != nullptr) {
        const std::string_view value(colorterm);
        if (equals_ignoring_case(value, "truecolor") || equals_ignoring_case(value, "24bit")) {
            return ColourDepth::truecolor;
        }
    }
    if (term != nullptr && std::string_view(term).find("256color") != std::string_view::npos) {
        return ColourDepth::ansi256;
    }
    return ColourDepth::ansi16;
}

Rgb cga_colour(int colour) { return text_palette[static_cast<std::size_t>(colour & 0x0F)]; }

int colour_256(int colour) {
    static const std::array<int, 16> table = [] {
        std::array<int, 16> colours{};
        for (std::size_t i = 0; i < colours.size(); ++i) {
            colours[i] = nearest_256(text_palette[i]);
        }
        return colours;
    }();
    return table[static_cast<std::size_t>(colour & 0x0F)];
}

Renderer::Renderer(ColourDepth depth, PaletteChoice palette, BlinkChoice blink)
    : depth_(depth), blink_(blink), colours_(palette_colours(palette)) {
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        colours_256_[i] = nearest_256(colours_[i]);
        colours_16_[i] = nearest_16(colours_[i]);
    }
}

void Renderer::resize(TerminalSize size) {
    size_ = size;
    rows_shown_ = size.rows >= page_rows ? page_rows : size.rows >= least_rows ? least_rows : 0;
    if (rows_shown_ == 0 || size.columns < page_columns) {
        cell_columns_ = 0;
        rows_shown_ = 0;
        state_row_ = -1;
    } else {
        cell_columns_ = size.columns >= 2 * page_columns ? 2 : 1;
        // A row to spare takes the state line, just below the page; the two are centred
        // together.
        const bool state_row = size.rows > rows_shown_;
        origin_row_ = (size.rows - rows_shown_ - (state_row ? 1 : 0)) / 2;
        origin_column_ = (size.columns - page_columns * cell_columns_) / 2;
        state_row_ = state_row ? origin_row_ + rows_shown_ : -1;
    }
    shown_valid_ = false;
    message_shown_ = false;
    state_shown_ = false;
    title_shown_ = false;  // after a suspend, the shell may have set a title of its own
}

std::string Renderer::title() const {
    if (state_row_ >= 0 || state_.empty()) {
        return std::string(title_name);
    }
    return std::string(title_lead) + state_;
}

// Whether the terminal's title is title() already; asked at every look at the page, so
// without building the text.
bool Renderer::title_current() const {
    if (!title_shown_) {
        return false;
    }
    const std::string_view shown = shown_title_;
    if (state_row_ >= 0 || state_.empty()) {
        return shown == title_name;
    }
    return shown.size() == title_lead.size() + state_.size() && shown.starts_with(title_lead) &&
           shown.ends_with(state_);
}

bool Renderer::pending(const PageBytes& page) const {
    if (!title_current()) {
        return true;
    }
    if (cell_columns_ == 0) {
        return !message_shown_;
    }
    return !shown_valid_ || page != shown_ ||
           (state_row_ >= 0 && (!state_shown_ || state_ != shown_state_));
}

void Renderer::put_title(std::string& out) {
    if (title_current()) {
        return;
    }
    std::string text = title();
    out += "\x1b]2;";
    out += text;
    out += "\x1b\\";
    shown_title_ = std::move(text);
    title_shown_ = true;
}

void Renderer::put_state_line(std::string& out) {
    if (state_row_ < 0 || (state_shown_ && state_ == shown_state_)) {
        return;
    }
    cursor_column_.reset();
    move_to(state_row_, 0, out);
    out += "\x1b[0m\x1b[2K";
    pen_attribute_.reset();
    const std::string_view text = first_columns(state_, size_.columns);
    if (!text.empty()) {
        move_to(state_row_, (size_.columns - text_columns(text)) / 2, out);
        out += text;
    }
    cursor_row_.reset();
    cursor_column_.reset();
    shown_state_ = state_;
    state_shown_ = true;
}

bool Renderer::frame(const PageBytes& page, std::string& out) {
    if (!pending(page)) {
        return false;
    }
    put_title(out);
    if (cell_columns_ == 0) {
        if (!message_shown_) {
            message(out);
        }
        return true;
    }
    if (!shown_valid_) {
        full_frame(page, out);
        put_state_line(out);
        return true;
    }
    put_state_line(out);
    for (int row = 0; row < rows_shown_; ++row) {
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
                    same_pen = same_pen && pen_attribute_ == page[b + 1];
                }
                if (same_pen) {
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
    shown_ = page;
    return true;
}

void Renderer::full_frame(const PageBytes& page, std::string& out) {
    // Blank the terminal in its own colours first, so nothing of an earlier picture or of a
    // larger size stays around the page.
    out += "\x1b[0m\x1b[2J";
    pen_attribute_.reset();
    cursor_row_.reset();
    cursor_column_.reset();
    state_shown_ = false;
    for (int row = 0; row < rows_shown_; ++row) {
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
                             dimensions(page_columns, least_rows) + "; this one is " +
                             dimensions(size_.columns, size_.rows) +
                             ". The game waits: enlarge the terminal to go on.";
    if (size_.columns > 0 && size_.rows > 0) {
        std::vector<std::string> lines = wrap(text, size_.columns);
        if (lines.size() > static_cast<std::size_t>(size_.rows)) {
            lines.resize(static_cast<std::size_t>(size_.rows));
        }
        const int top = (size_.rows - static_cast<int>(lines.size())) / 2;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int left = (size_.columns - static_cast<int>(lines[i].size())) / 2;
            move_to(top + static_cast<int>(i), left, out);
            out += lines[i];
        }
        cursor_row_.reset();
        cursor_column_.reset();
    }
    message_shown_ = true;
    shown_valid_ = false;
}

void Renderer::move_to(int row, int column, std::string& out) {
    if (cursor_row_ == row && cursor_column_ == column) {
        return;
    }
    out += "\x1b[";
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
    move_to(row, column, out);
    if (pen_attribute_ != attribute) {
        append_pen(out, attribute, Pen{depth_, blink_, colours_, colours_256_, colours_16_});
        pen_attribute_ = attribute;
    }
    if (cell_columns_ == 2) {
        const WideGlyph glyph = cp437_wide_glyph(character);
        out += glyph.first;
        out += glyph.second;
    } else {
        out += cp437_glyph(character);
    }
    // At the right edge the cursor stays on the last column (wrapping is off), so its place
    // is no longer known for sure.
    if (column + cell_columns_ >= size_.columns) {
        cursor_row_.reset();
        cursor_column_.reset();
    } else {
        *cursor_column_ += cell_columns_;
    }
}

}  // namespace zemvo::terminal
