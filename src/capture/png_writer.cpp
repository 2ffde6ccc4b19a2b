// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/png_writer.hpp"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace zemvo {

namespace {

// Encodes an RGBA image in memory with libpng, adds the pixel shape to the encoded bytes, then
// puts the file in place with a rename. four_by_three_pixel works the shape out from the image's
// size, and write_png takes it as a plain ratio. Unless that ratio is square, physical_chunk
// builds a complete PNG chunk by hand, which write_png splices in behind the header.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A pHYs chunk: pixels per unit across and down, the unit left unspecified (an aspect
// ratio only).
std::vector<std::uint8_t> physical_chunk(int pixel_width, int pixel_height) {
    std::vector<std::uint8_t> chunk;
    // The length counts the data alone: two 4-byte densities and the unit byte, not the type or
    // the CRC.
    put_be32(chunk, 9);
    const std::size_t type_at = chunk.size();
    for (const char c : {'p', 'H', 'Y', 's'}) {
        chunk.push_back(static_cast<std::uint8_t>(c));
    }
    // Wider pixels are fewer to the unit across.
    put_be32(chunk, static_cast<std::uint32_t>(pixel_height));
    put_be32(chunk, static_cast<std::uint32_t>(pixel_width));
    chunk.push_back(0);
    // The CRC covers the type and the data but not the length, so it starts at offset 4 and takes
    // in 13 bytes.
    const auto crc = crc32(crc32(0L, Z_NULL, 0), chunk.data() + type_at,
                           static_cast<uInt>(chunk.size() - type_at));
    put_be32(chunk, static_cast<std::uint32_t>(crc));
    return chunk;
}

}  // namespace

PixelAspect four_by_three_pixel(const Image& image) {
    const int across = 4 * image.height;
    const int down = 3 * image.width;
    // 320 x 400 gives 1600 : 960, whose common divisor 320 leaves 5 : 3. The divisor is 0 only
    // when both sides are 0.
    const int common = std::gcd(across, down);
    if (common == 0) {
        return {};
    }
    return {across / common, down / common};
}

void write_png(const std::string& path, const Image& image, int pixel_width, int pixel_height) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        throw std::runtime_error(path + ": no picture to write");
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    // Encoded once into room for the worst case (asking for the size first would encode
    // twice: F12's 1600 x 1200 pictures are worth the memory).
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgba.data(), 0, nullptr) ==
        0) {
        throw std::runtime_error(path + ": cannot encode the picture: " + png.message);
    }
    // The encoder has set `size` to the bytes it really used, so the spare room is cut off here.
    bytes.resize(size);
    png_image_free(&png);
    if (pixel_width > 0 && pixel_height > 0 && pixel_width != pixel_height) {
        constexpr std::size_t after_header = 8 + 25;  // the signature, then the IHDR chunk
        const auto chunk = physical_chunk(pixel_width, pixel_height);
        // PNG wants pHYs before the image data; byte 33, straight after IHDR, meets that.
        bytes.insert(bytes.begin() + after_header, chunk.begin(), chunk.end());
    }

    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            throw std::runtime_error(path + ": cannot create the file");
        }
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a full disk may show only now: test the
        // stream after this, not before.
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error(path + ": cannot write the file");
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error(path + ": cannot write the file: " + error.message());
    }
}

}  // namespace zemvo
