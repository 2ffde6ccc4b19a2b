// SPDX-License-Identifier: GPL-2.0-or-later
// The kinds of video a headless run can write, chosen by the file's name. No FFmpeg here: the
// command line names the kinds in every build, the browser's too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zemvo {

enum class VideoFormat {
    webm,  // VP9 and Opus
    mp4,   // H.264 and AAC
    gif,   // the page's 16 colours, no sound
};

// The kind a file name asks for by its extension (any case), or nothing.
inline std::optional<VideoFormat> video_format_for(std::string_view path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::nullopt;
    }
    std::string_view extension = path.substr(dot + 1);
    const auto is = [extension](std::string_view name) {
        if (extension.size() != name.size()) {
            return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = extension[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != name[i]) {
                return false;
            }
        }
        return true;
    };
    if (is("webm")) {
        return VideoFormat::webm;
    }
    if (is("mp4")) {
        return VideoFormat::mp4;
    }
    if (is("gif")) {
        return VideoFormat::gif;
    }
    return std::nullopt;
}

// Pictures a second of game time: 60, but 50 for GIF, whose delays are whole centiseconds.
inline constexpr int pictures_per_second(VideoFormat format) {
    return format == VideoFormat::gif ? 50 : 60;
}

// A video shows the page as the 4:3 screen it was made for, in square pixels, so that
// every player shows it right whatever it makes of an aspect field: --video-scale N makes
// it 400N x 300N. The page's 320 x 400 pixels fill that by 1.25N across and 0.75N down,
// drawn sharp as the window draws them (a page pixel's border pixels alone blend). The
// default, 4 (1600 x 1200), is the one size with no pixel blended, each page pixel 5 x 3,
// and each glyph stroke wide enough for colour at half resolution (4:2:0) to leave most
// of it clean; H.264 codes it at level 4.2, which a decoder of 1080p60 takes.
struct VideoSize {
    int width = 0;
    int height = 0;
};
inline constexpr VideoSize video_size(int scale) { return {400 * scale, 300 * scale}; }
inline constexpr int default_video_scale = 4;
// The largest --video-scale: 3200 x 2400.
inline constexpr int max_video_scale = 8;

}  // namespace zemvo
