// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/font.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_map>

namespace zemvo {

// parse_font reads this array as it reads a file's bytes, so it has to hold a whole PSF1 or PSF2
// font, plain or gzip-compressed, and the size must match it exactly.
extern const unsigned char builtin_font_psf[];
extern const std::size_t builtin_font_psf_size;

namespace {

// No console font comes near this; a file that inflates beyond it is not one.
constexpr std::size_t max_font_bytes = 4U << 20;

constexpr std::array<std::uint8_t, 2> psf1_magic{0x36, 0x04};
constexpr std::array<std::uint8_t, 4> psf2_magic{0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint8_t psf1_mode_512 = 0x01;
// Either this bit or the next one makes read_psf1 read the table after the glyphs; both kinds are
// read by the same loop.
constexpr std::uint8_t psf1_mode_table = 0x02;
constexpr std::uint8_t psf1_mode_sequences = 0x04;
constexpr std::uint32_t psf2_flag_table = 0x01;

// Being [[noreturn]], it lets the code after a check rely on what the check ruled out, and lets a
// branch end without a value.
[[noreturn]] void fail(const std::string& name, const std::string& what) {
    throw FontError(name + ": " + what);
}

// Inflates in pieces of 16 KiB and checks the total after each, so a small file that expands
// enormously is stopped at most one piece beyond max_font_bytes. Since fail throws and a z_stream
// does not free itself, inflateEnd has to come before each fail once the stream is started.
std::vector<std::uint8_t> inflate_gzip(std::span<const std::uint8_t> bytes,
                                       const std::string& name) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {  // 32: take a gzip or a zlib header
        fail(name, "cannot start gzip decompression");
    }
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 16384> chunk{};
    // zlib declares its input pointer without const, but inflate only reads through it.
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            break;
        }
        // avail_out is the room left over: with 6384 of the 16384 bytes still free, the first
        // 10000 are new.
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
        if (out.size() > max_font_bytes) {
            inflateEnd(&stream);
            fail(name, "too large to be a console font");
        }
        // A full output piece may mean that zlib still holds more to give, even with the input
        // used up, so only spare room together with no input left counts as a cut stream.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_BUF_ERROR;  // the data stops before the stream's end
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        fail(name, "broken gzip data");
    }
    return out;
}

// Puts the value together byte by byte, so neither the host's byte order nor the alignment
// matters: 10h 00h 00h 00h gives 16. The caller must have checked that at + 3 is inside the span.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// What a font file holds, before the glyphs are put in code page 437 order.
struct RawFont {
    int width = 0;
    int height = 0;
    std::size_t glyph_count = 0;
    // A view into the bytes given to the reader, not a copy: those bytes must live until the
    // glyphs have been copied out.
    std::span<const std::uint8_t> glyphs;  // glyph_count glyphs, rows padded to whole bytes
    std::unordered_map<std::uint32_t, std::size_t> glyph_of;  // Unicode -> glyph index
};

// Takes the unsigned header values before they are narrowed to int. Passing it also bounds a glyph
// to 64 rows of 8 bytes, so the size calculations that follow cannot overflow.
void check_size(const std::string& name, std::uint32_t width, std::uint32_t height) {
    if (width < 1 || height < 1 || width > Font::max_width || height > Font::max_height) {
        fail(name, "glyphs of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels (at most " + std::to_string(Font::max_width) + " x " +
                       std::to_string(Font::max_height) + ")");
    }
}

RawFont read_psf1(std::span<const std::uint8_t> bytes, const std::string& name) {
    if (bytes.size() < 4) {
        fail(name, "truncated PSF1 header");
    }
    RawFont font;
    const std::uint8_t mode = bytes[2];
    font.width = 8;
    font.height = bytes[3];
    check_size(name, 8, bytes[3]);
    font.glyph_count = (mode & psf1_mode_512) != 0 ? 512 : 256;
    // A PSF1 row is one byte, so a glyph takes as many bytes as it has rows: 256 glyphs of 16 rows
    // need 4096 bytes after the 4 of the header.
    const std::size_t glyph_bytes = font.glyph_count * static_cast<std::size_t>(font.height);
    if (bytes.size() < 4 + glyph_bytes) {
        fail(name, "truncated: the glyphs need " + std::to_string(4 + glyph_bytes) +
                       " bytes, the file has " + std::to_string(bytes.size()));
    }
    font.glyphs = bytes.subspan(4, glyph_bytes);
    if ((mode & (psf1_mode_table | psf1_mode_sequences)) != 0) {
        // Per glyph: 16-bit code points, FFFEh before sequences (which name no single
        // character), FFFFh at the end.
        std::size_t glyph = 0;
        bool in_sequence = false;
        // A table that ends early is accepted, and a single byte left at the end is ignored; the
        // glyphs it does not reach simply have no names.
        for (std::size_t at = 4 + glyph_bytes; at + 1 < bytes.size() && glyph < font.glyph_count;
             at += 2) {
            const auto value = static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8);
            if (value == 0xFFFF) {
                ++glyph;
                in_sequence = false;
            } else if (value == 0xFFFE) {
                in_sequence = true;
            } else if (!in_sequence) {
                // emplace leaves an existing entry alone, so when several glyphs name one
                // character the first glyph keeps it.
                font.glyph_of.emplace(value, glyph);
            }
        }
    }
    return font;
}

RawFont read_psf2(std::span<const std::uint8_t> bytes, const std::string& name) {
    if (bytes.size() < 32) {
        fail(name, "truncated PSF2 header");
    }
    RawFont font;
    const std::uint32_t header_size = le32(bytes, 8);
    const std::uint32_t flags = le32(bytes, 12);
    const std::uint32_t count = le32(bytes, 16);
    const std::uint32_t glyph_size = le32(bytes, 20);
    const std::uint32_t height = le32(bytes, 24);
    const std::uint32_t width = le32(bytes, 28);
    check_size(name, width, height);
    font.width = static_cast<int>(width);
    font.height = static_cast<int>(height);
    // parse_font works out the glyph size again from width and height to find each glyph, so the
    // header's figure must agree: 12 x 24 pixels need 24 rows of 2 bytes, 48 in all.
    if (glyph_size != height * ((width + 7) / 8)) {
        fail(name, "glyph size " + std::to_string(glyph_size) + " does not fit " +
                       std::to_string(width) + " x " + std::to_string(height) + " pixels");
    }
    if (count == 0 || count > 65536) {
        fail(name, "a font of " + std::to_string(count) + " glyphs");
    }
    font.glyph_count = count;
    const std::size_t glyph_bytes = std::size_t{count} * glyph_size;
    // header_size is compared with the file's size before the subtraction, which would otherwise
    // wrap round. It may exceed 32, as the glyphs start wherever the header says it ends.
    if (header_size < 32 || header_size > bytes.size() ||
        bytes.size() - header_size < glyph_bytes) {
        fail(name, "truncated: the header and glyphs need more than the file's " +
                       std::to_string(bytes.size()) + " bytes");
    }
    font.glyphs = bytes.subspan(header_size, glyph_bytes);
    if ((flags & psf2_flag_table) != 0) {
        // Per glyph: UTF-8 characters, FEh before sequences, FFh at the end.
        std::size_t glyph = 0;
        bool in_sequence = false;
        std::size_t at = header_size + glyph_bytes;
        while (at < bytes.size() && glyph < font.glyph_count) {
            const std::uint8_t lead = bytes[at];
            // FFh and FEh never occur in UTF-8, so they are taken as marks before the byte is
            // decoded as a character.
            if (lead == 0xFF) {
                ++glyph;
                in_sequence = false;
                ++at;
                continue;
            }
            if (lead == 0xFE) {
                in_sequence = true;
                ++at;
                continue;
            }
            int length = 1;
            std::uint32_t value = lead;
            if ((lead & 0xE0U) == 0xC0U) {
                length = 2;
                value = lead & 0x1FU;
            } else if ((lead & 0xF0U) == 0xE0U) {
                length = 3;
                value = lead & 0x0FU;
            } else if ((lead & 0xF8U) == 0xF0U) {
                length = 4;
                value = lead & 0x07U;
            } else if (lead >= 0x80) {
                fail(name, "broken UTF-8 in the Unicode table");
            }
            if (at + static_cast<std::size_t>(length) > bytes.size()) {
                fail(name, "truncated Unicode table");
            }
            for (int k = 1; k < length; ++k) {
                const std::uint8_t next = bytes[at + static_cast<std::size_t>(k)];
                if ((next & 0xC0U) != 0x80U) {
                    fail(name, "broken UTF-8 in the Unicode table");
                }
                // Each following byte adds six bits: E2h 96h 88h starts as 2, becomes 96h, then
                // 2588h, the full block.
                value = value << 6 | (next & 0x3FU);
            }
            if (!in_sequence) {
                font.glyph_of.emplace(value, glyph);
            }
            at += static_cast<std::size_t>(length);
        }
    }
    return font;
}

}  // namespace

Font::Font(int width, int height, std::vector<std::uint8_t> rows)
    : width_(width), height_(height), rows_(std::move(rows)) {
    // Short data is filled up with blank rows and extra data is cut off, so pixel() and row() stay
    // inside rows_ for each of the 256 codes as long as x and y are in range.
    rows_.resize(static_cast<std::size_t>(256) * height_ * row_bytes());
}

Font parse_font(std::span<const std::uint8_t> bytes, const std::string& name) {
    std::vector<std::uint8_t> inflated;
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
        inflated = inflate_gzip(bytes, name);
        // From here on `bytes` views `inflated`, which is declared outside the block because
        // raw.glyphs will point into it until the copying is done.
        bytes = inflated;
    }
    RawFont raw;
    if (bytes.size() >= 2 && bytes[0] == psf1_magic[0] && bytes[1] == psf1_magic[1]) {
        raw = read_psf1(bytes, name);
    } else if (bytes.size() >= 4 &&
               std::equal(psf2_magic.begin(), psf2_magic.end(), bytes.begin())) {
        raw = read_psf2(bytes, name);
    } else {
        fail(name, "not a PSF1 or PSF2 console font");
    }

    const std::size_t glyph_bytes =
        static_cast<std::size_t>(raw.height) * static_cast<std::size_t>((raw.width + 7) / 8);
    std::vector<std::uint8_t> rows(256 * glyph_bytes, 0);
    for (int code = 0; code < 256; ++code) {
        std::optional<std::size_t> glyph;
        // Code DBh is looked up as U+2588; if the table lacks it, glyph DBh itself is taken. A
        // named index is below glyph_count, because the readers stop there, so the copy stays
        // inside the glyphs. In a font of 128 glyphs, an unnamed code from 128 up keeps its
        // zeroed, blank rows.
        if (const auto found = raw.glyph_of.find(cp437_unicode[code]);
            found != raw.glyph_of.end()) {
            glyph = found->second;
        } else if (static_cast<std::size_t>(code) < raw.glyph_count) {
            glyph = static_cast<std::size_t>(code);
        }
        if (glyph) {
            std::copy_n(raw.glyphs.begin() + static_cast<std::ptrdiff_t>(*glyph * glyph_bytes),
                        glyph_bytes,
                        rows.begin() + static_cast<std::ptrdiff_t>(code * glyph_bytes));
        }
    }
    return Font(raw.width, raw.height, std::move(rows));
}

Font load_font_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fail(path, "cannot open the font file");
    }
    std::vector<std::uint8_t> bytes;
    std::array<char, 16384> chunk{};
    // The last, partly filled read reports failure although it delivered bytes; the gcount() test
    // keeps them. The limit here is on the file as stored, and inflate_gzip applies it again to
    // what comes out.
    while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + file.gcount());
        if (bytes.size() > max_font_bytes) {
            fail(path, "too large to be a console font");
        }
    }
    // Reaching the end of the file also stops the loop, so only bad() tells a real read error. An
    // empty file goes on to parse_font, which rejects it.
    if (file.bad()) {
        fail(path, "cannot read the font file");
    }
    return parse_font(bytes, path);
}

Font builtin_font() {
    return parse_font(std::span<const std::uint8_t>(builtin_font_psf, builtin_font_psf_size),
                      "the built-in font");
}

}  // namespace zemvo
