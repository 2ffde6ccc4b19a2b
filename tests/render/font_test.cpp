// SPDX-License-Identifier: GPL-2.0-or-later
// Console fonts: PSF1 and PSF2, gzip, Unicode tables put into code page 437 order, and the
// built-in VGA font.
#include "render/font.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zemvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A glyph that tells which index it sat at in the file: row 0 holds the index's low byte,
// row 1 its high byte, the other rows are blank.
Bytes marked_glyph(std::size_t index, int height, int row_bytes) {
    Bytes glyph(static_cast<std::size_t>(height * row_bytes), 0);
    glyph[0] = static_cast<std::uint8_t>(index & 0xFF);
    glyph[static_cast<std::size_t>(row_bytes)] = static_cast<std::uint8_t>(index >> 8);
    return glyph;
}

// Which file index a parsed glyph came from (see marked_glyph).
int mark_of(const Font& font, std::uint8_t code) {
    return font.row(code, 0)[0] | font.row(code, 1)[0] << 8;
}

void put_le32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void put_utf8(Bytes& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | cp >> 6));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xE0 | cp >> 12));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    }
}

// A PSF1 font of marked glyphs; with `order`, glyph i of the file is code page 437
// character order[i] and the Unicode table says so (with a sequence entry after each, which
// must not count as the glyph's character).
Bytes psf1(int height, bool glyphs_512, const std::vector<int>& order = {}) {
    Bytes out{0x36, 0x04, static_cast<std::uint8_t>((glyphs_512 ? 1 : 0) | (order.empty() ? 0 : 2)),
              static_cast<std::uint8_t>(height)};
    const std::size_t count = glyphs_512 ? 512 : 256;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes glyph = marked_glyph(i, height, 1);
        out.insert(out.end(), glyph.begin(), glyph.end());
    }
    if (!order.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            auto put16 = [&](std::uint16_t v) {
                out.push_back(static_cast<std::uint8_t>(v & 0xFF));
                out.push_back(static_cast<std::uint8_t>(v >> 8));
            };
            if (i < order.size()) {
                put16(cp437_unicode[order[i]]);
                put16(0xFFFE);  // a sequence: letter plus combining mark
                put16(0x0041);
                put16(0x0301);
            }
            put16(0xFFFF);
        }
    }
    return out;
}

Bytes psf2(std::uint32_t width, std::uint32_t height, std::uint32_t count,
           const std::vector<int>& order = {}) {
    const std::uint32_t row_bytes = (width + 7) / 8;
    Bytes out{0x72, 0xB5, 0x4A, 0x86};
    put_le32(out, 0);
    put_le32(out, 32);
    put_le32(out, order.empty() ? 0 : 1);
    put_le32(out, count);
    put_le32(out, row_bytes * height);
    put_le32(out, height);
    put_le32(out, width);
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes glyph = marked_glyph(i, static_cast<int>(height), static_cast<int>(row_bytes));
        out.insert(out.end(), glyph.begin(), glyph.end());
    }
    if (!order.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            if (i < order.size()) {
                put_utf8(out, cp437_unicode[order[i]]);
                out.push_back(0xFE);
                put_utf8(out, 0x41);
                put_utf8(out, 0x301);
            }
            out.push_back(0xFF);
        }
    }
    return out;
}

Bytes gzip(const Bytes& plain) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32);
    stream.next_in = const_cast<Bytef*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The file's glyphs in reverse code page 437 order: index i is character 255 - i.
std::vector<int> reversed_order() {
    std::vector<int> order;
    for (int i = 0; i < 256; ++i) {
        order.push_back(255 - i);
    }
    return order;
}

TEST(Font, GlyphsWithoutATableAreTakenInFileOrder) {
    struct Case {
        const char* what;
        Bytes file;
        int width;
        int height;
    };
    const Case cases[] = {
        {"PSF1 256", psf1(16, false), 8, 16},
        {"PSF1 512", psf1(14, true), 8, 14},
        {"PSF2 8x16", psf2(8, 16, 256), 8, 16},
        {"PSF2 12x24 (rows of two bytes)", psf2(12, 24, 512), 12, 24},
        {"gzip PSF1", gzip(psf1(8, false)), 8, 8},
        {"gzip PSF2", gzip(psf2(9, 17, 256)), 9, 17},
    };
    for (const Case& c : cases) {
        const Font font = parse_font(c.file, "f.psf");
        EXPECT_EQ(font.width(), c.width) << c.what;
        EXPECT_EQ(font.height(), c.height) << c.what;
        for (int code = 0; code < 256; ++code) {
            ASSERT_EQ(mark_of(font, static_cast<std::uint8_t>(code)), code) << c.what;
        }
    }
}

TEST(Font, AUnicodeTablePutsTheGlyphsInCodePage437Order) {
    const Bytes files[] = {psf1(16, false, reversed_order()), psf2(10, 20, 256, reversed_order()),
                           gzip(psf2(8, 16, 300, reversed_order()))};
    for (const Bytes& file : files) {
        const Font font = parse_font(file, "f.psf");
        for (int code = 0; code < 256; ++code) {
            ASSERT_EQ(mark_of(font, static_cast<std::uint8_t>(code)), 255 - code) << code;
        }
    }
}

TEST(Font, CharactersTheFontLacksFallBackToTheirIndexOrABlank) {
    // 128 glyphs, the table naming only the first 64 (as their own characters, reversed
    // within 0..63): codes 64-127 keep their index, codes 128-255 have no glyph at all.
    std::vector<int> order;
    for (int i = 0; i < 64; ++i) {
        order.push_back(63 - i);
    }
    const Font font = parse_font(psf2(8, 16, 128, order), "small.psf");
    EXPECT_EQ(mark_of(font, 10), 53);
    EXPECT_EQ(mark_of(font, 100), 100);
    for (int code = 128; code < 256; ++code) {
        for (int y = 0; y < 16; ++y) {
            ASSERT_EQ(font.row(static_cast<std::uint8_t>(code), y)[0], 0) << code;
        }
    }
}

TEST(Font, ABadFontIsRefusedWithItsNameAndTheFault) {
    Bytes truncated_glyphs = psf1(16, false);
    truncated_glyphs.resize(1000);
    Bytes psf2_wrong_size = psf2(8, 16, 256);
    psf2_wrong_size[20] = 15;  // bytes per glyph
    Bytes psf2_no_glyphs = psf2(8, 16, 0);
    Bytes psf2_too_wide = psf2(8, 16, 4);
    psf2_too_wide[28] = 200;
    Bytes psf2_zero_height = psf2(8, 16, 4);
    psf2_zero_height[24] = 0;
    Bytes broken_utf8 = psf2(8, 16, 256, reversed_order());
    broken_utf8[32 + 256 * 16] = 0xC3;      // a two-byte lead
    broken_utf8[32 + 256 * 16 + 1] = 0x41;  // followed by no continuation byte
    Bytes cut_gzip = gzip(psf1(16, false));
    cut_gzip.resize(cut_gzip.size() / 2);
    Bytes gzip_garbage{0x1F, 0x8B, 0x08, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x12, 0x34};

    struct Case {
        const char* what;
        Bytes file;
        const char* says;
    };
    const Case cases[] = {
        {"empty", {}, "not a PSF1 or PSF2"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PSF1 or PSF2"},
        {"PSF1 header cut", {0x36, 0x04, 0x00}, "truncated"},
        {"PSF1 glyphs cut", truncated_glyphs, "truncated"},
        {"PSF1 zero height", {0x36, 0x04, 0x00, 0x00}, "0 pixels"},
        {"PSF2 header cut", {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0}, "truncated"},
        {"PSF2 glyph size", psf2_wrong_size, "glyph size"},
        {"PSF2 no glyphs", psf2_no_glyphs, "0 glyphs"},
        {"PSF2 too wide", psf2_too_wide, "200 x 16"},
        {"PSF2 zero height", psf2_zero_height, "8 x 0"},
        {"PSF2 broken table", broken_utf8, "UTF-8"},
        {"gzip cut short", cut_gzip, "gzip"},
        {"gzip garbage", gzip_garbage, "gzip"},
    };
    for (const Case& c : cases) {
        try {
            (void)parse_font(c.file, "bad.psf");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const FontError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("bad.psf: ", 0), 0U) << c.what << ": " << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
        }
    }
}

TEST(Font, AFileThatCannotBeReadIsNamed) {
    const std::string path = "/nonexistent/zemvo/font.psf";
    try {
        (void)load_font_file(path);
        ADD_FAILURE() << "a missing file loaded";
    } catch (const FontError& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    const auto folder = std::filesystem::temp_directory_path();
    EXPECT_THROW((void)load_font_file(folder.string()), FontError);
}

TEST(Font, TheBuiltInFontIsTheVgaFontInCodePage437Order) {
    const Font font = builtin_font();
    ASSERT_EQ(font.width(), 8);
    ASSERT_EQ(font.height(), 16);
    auto count = [&](std::uint8_t code) {
        int set = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                set += font.pixel(code, x, y) ? 1 : 0;
            }
        }
        return set;
    };
    EXPECT_EQ(count(0x20), 0);    // space
    EXPECT_EQ(count(0xDB), 128);  // full block
    EXPECT_EQ(count(0xB1), 64);   // medium shade: every other pixel
    // The half blocks of the logo tile: lower and upper halves fill a cell together without
    // overlapping, left and right halves likewise.
    for (int y = 0; y < 16; ++y) {
        const int lower = font.row(0xDC, y)[0];
        EXPECT_TRUE(lower == 0x00 || lower == 0xFF) << y;
        EXPECT_EQ(lower ^ font.row(0xDF, y)[0], 0xFF) << y;
        EXPECT_EQ(font.row(0xDD, y)[0], 0xF0) << y;
        EXPECT_EQ(font.row(0xDE, y)[0], 0x0F) << y;
    }
    EXPECT_EQ(font.row(0xDC, 15)[0], 0xFF);
    EXPECT_EQ(font.row(0xDC, 0)[0], 0x00);
    // The double-line frame: the horizontal bar runs the full width, the vertical the full
    // height, so the frame joins up from cell to cell.
    bool horizontal_row_full = false;
    for (int y = 0; y < 16; ++y) {
        horizontal_row_full = horizontal_row_full || font.row(0xCD, y)[0] == 0xFF;
    }
    EXPECT_TRUE(horizontal_row_full);
    for (int y = 0; y < 16; ++y) {
        EXPECT_NE(font.row(0xBA, y)[0], 0) << y;
    }
    // Letters differ from one another (the table did not collapse them onto one glyph).
    EXPECT_NE(count('A'), 0);
    bool a_differs_from_b = false;
    for (int y = 0; y < 16; ++y) {
        a_differs_from_b = a_differs_from_b || font.row('A', y)[0] != font.row('B', y)[0];
    }
    EXPECT_TRUE(a_differs_from_b);

    // It is the console font the build took, glyph for glyph.
    const Font file = load_font_file(ZEMVO_BUILTIN_FONT_FILE);
    for (int code = 0; code < 256; ++code) {
        for (int y = 0; y < 16; ++y) {
            ASSERT_EQ(font.row(static_cast<std::uint8_t>(code), y)[0],
                      file.row(static_cast<std::uint8_t>(code), y)[0]);
        }
    }
}

}  // namespace
}  // namespace zemvo
