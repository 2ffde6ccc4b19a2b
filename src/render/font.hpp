// SPDX-License-Identifier: GPL-2.0-or-later
// Console fonts for drawing the text page: PSF1 and PSF2, plain or gzip-compressed, with the
// built-in VGA 8 x 16 font compiled into the program so that it needs no font file.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zemvo {

// A font that cannot be used; the message names the file and what is wrong with it.
class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 256 glyphs in code page 437 order, whatever order the font file keeps them in.
class Font {
public:
    static constexpr int max_width = 64;
    static constexpr int max_height = 64;

    Font() = default;
    // `rows`: 256 glyphs of `height` rows, each row `(width + 7) / 8` bytes with the leftmost
    // pixel in the top bit.
    Font(int width, int height, std::vector<std::uint8_t> rows);

    int width() const { return width_; }
    int height() const { return height_; }
    int row_bytes() const { return (width_ + 7) / 8; }
    // Is pixel (x, y) of the glyph of code `code` set? x < width(), y < height().
    bool pixel(std::uint8_t code, int x, int y) const {
        const std::uint8_t byte =
            rows_[(static_cast<std::size_t>(code) * height_ + y) * row_bytes() + x / 8];
        return (byte & (0x80U >> (x % 8))) != 0;
    }
    // One row of a glyph, `row_bytes()` bytes.
    const std::uint8_t* row(std::uint8_t code, int y) const {
        return &rows_[(static_cast<std::size_t>(code) * height_ + y) * row_bytes()];
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rows_;
};

// Reads a PSF1 or PSF2 font, gzip-compressed or not. A font with a Unicode table gives each
// code page 437 character the glyph the table names for it; without a table (or for a
// character the table lacks) the glyph at the character's own index is taken, and a blank
// when there is none. `name` goes into the messages. Throws FontError.
Font parse_font(std::span<const std::uint8_t> bytes, const std::string& name);
// Reads a font file (as parse_font). Throws FontError, also when the file cannot be read.
Font load_font_file(const std::string& path);
// The VGA 8 x 16 font built into the program.
Font builtin_font();

// Unicode code points of the 256 characters of code page 437, the graphic symbols of 01h to
// 1Fh and 7Fh included (00h is taken as U+0000).
extern const std::uint16_t cp437_unicode[256];

// The glyph of a code page 437 character as UTF-8 text, for showing the page or a name as
// text. 00h and FFh, blank on the PC, are plain spaces, so no code gives a control character:
// a name in the score record made of any bytes at all can never steer a terminal.
std::string_view cp437_text(std::uint8_t code);

}  // namespace zemvo
