// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/video_export.hpp"

#include "app/screenshot.hpp"
#include "app/session.hpp"

// A build without FFmpeg (the browser's) has the option but no videos.
#if ZEMVO_VIDEO
#include "machine/video/video_recorder.hpp"
#else
namespace zemvo {
class VideoRecorder {};
}  // namespace zemvo
#endif

namespace zemvo {

std::optional<std::string> video_place_problem(const std::string& path) {
#if !ZEMVO_VIDEO
    (void)path;
    return "videos are not part of this build";
#else
    // The same rules as a picture's: a file written beside its place and renamed into it.
    return screenshot_place_problem(path);
#endif
}

VideoExport::VideoExport(const Options& options, FrontEnd& inner, std::ostream* progress)
    : inner_(inner), path_(options.video) {
    if (!options.video) {
        return;
    }
#if !ZEMVO_VIDEO
    (void)progress;
    throw SessionError(exit_failure, "zemvo: --video: videos are not part of this build");
#else
    VideoSetup setup;
    setup.path = *options.video;
    setup.format = video_format_for(*options.video).value_or(VideoFormat::webm);
    setup.scale = static_cast<int>(options.video_scale);
    setup.lossless = options.video_lossless;
    setup.unit_ns = options.unit_ns;
    setup.until = options.until.value_or(0);
    setup.progress = progress;
    try {
        recorder_ = std::make_unique<VideoRecorder>(setup, inner);
    } catch (const VideoError& error) {
        throw SessionError(exit_failure, std::string("zemvo: --video: ") + error.what());
    }
#endif
}

VideoExport::~VideoExport() = default;

FrontEnd& VideoExport::front_end() {
#if ZEMVO_VIDEO
    if (recorder_) {
        return *recorder_;
    }
#endif
    return inner_;
}

int VideoExport::finish(std::ostream& err) {
#if ZEMVO_VIDEO
    if (recorder_) {
        if (const auto problem = recorder_->finish()) {
            err << "zemvo: --video: " << *problem << '\n';
            return exit_failure;
        }
    }
#else
    (void)err;
#endif
    return exit_done;
}

}  // namespace zemvo
