// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the page and the speaker's samples encoded into a video file with FFmpeg's
// libraries. The file is written beside its place under a temporary name and renamed into
// place only when it is whole, so a failed export leaves nothing torn where the video goes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "capture/video/video_format.hpp"
#include "render/font.hpp"
#include "render/page_image.hpp"

namespace zemvo {

// What went wrong with a video file, in a sentence that names the file.
class VideoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct VideoSettings {
    VideoFormat format = VideoFormat::webm;
    // The video is video_size(scale): the page at 4:3 in square pixels.
    int scale = default_video_scale;
    // The pictures exactly as drawn: VP9 and H.264 in RGB without loss (a GIF always is).
    bool lossless = false;
    // The colours the attribute's numbers stand for: a GIF's palette is made of them.
    std::array<Rgb, 16> palette = text_palette;
    // The sound's rate; the track is mono.
    std::uint32_t sample_rate_hz = 48000;
};

// The page at one picture's clock, as it is to be drawn.
struct PageShot {
    std::array<std::uint8_t, page_bytes> bytes{};
    PageLook look;
    bool same_as(const PageShot& other) const {
        return bytes == other.bytes && look.blink_shown == other.look.blink_shown &&
               look.cursor.has_value() == other.look.cursor.has_value() &&
               (!look.cursor || (look.cursor->row == other.look.cursor->row &&
                                 look.cursor->column == other.look.cursor->column));
    }
};

class VideoEncoder {
public:
    // Opens the encoders and writes the file's header under a temporary name beside
    // `path`; the pages are drawn with `font`. Throws VideoError when the place cannot be
    // written or an encoder is missing.
    VideoEncoder(const std::string& path, const VideoSettings& settings, const Font& font);
    // Removes the temporary file of an export that was not finished.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The next picture, one 1/R second after the last.
    void add_picture(const PageShot& shot);
    // The next samples of the sound track (ignored by a GIF, which has none).
    void add_sound(std::span<const std::int16_t> samples);
    bool has_sound() const;
    // Ends the streams, completes the file and renames it into place. Throws VideoError.
    void finish();

private:
    struct Streams;
    std::unique_ptr<Streams> streams_;
};

}  // namespace zemvo
