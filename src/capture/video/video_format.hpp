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

// The largest --video-scale: 2560 x 3200 pixels for the page's 320 x 400.
inline constexpr int max_video_scale = 8;

}  // namespace zemvo
