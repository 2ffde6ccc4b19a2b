// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video/video_export.hpp"

#include <array>
#include <csignal>

#include "capture/screenshot.hpp"

// A build without FFmpeg (zemvo itself, the browser's) has the option but makes no videos.
#ifndef ZEMVO_VIDEO
#define ZEMVO_VIDEO 0
#endif
#if ZEMVO_VIDEO
#include "capture/video/video_recorder.hpp"
#else
namespace zemvo {
// The header only declares this class; the empty body completes the type, which the unique_ptr
// member needs to delete it.
class VideoRecorder {};
}  // namespace zemvo
#endif

namespace zemvo {

namespace {

// Set by the handlers below, read by the recorder at each advance.
volatile std::sig_atomic_t export_interrupted = 0;

// Only stores to a sig_atomic_t flag, which a signal handler may do; the encoder's cleanup is left
// to ordinary code.
extern "C" void interrupt_export(int) { export_interrupted = 1; }

constexpr std::array<int, 3> stop_signals{SIGINT, SIGTERM, SIGHUP};

}  // namespace

// Holds the three signals for its lifetime: the constructor saves each earlier action in `before`,
// the destructor puts it back by the same index.
struct VideoExport::Handlers {
    std::array<struct sigaction, stop_signals.size()> before{};
    Handlers() {
        // Cleared before the handlers go in, so an interruption of an earlier export cannot stop
        // this one.
        export_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = interrupt_export;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < stop_signals.size(); ++i) {
            sigaction(stop_signals[i], &action, &before[i]);
        }
    }
    ~Handlers() {
        for (std::size_t i = 0; i < stop_signals.size(); ++i) {
            sigaction(stop_signals[i], &before[i], nullptr);
        }
    }
    Handlers(const Handlers&) = delete;
    Handlers& operator=(const Handlers&) = delete;
};

bool videos_built_in() { return ZEMVO_VIDEO != 0; }

std::optional<std::string> video_place_problem(const std::string& path) {
#if !ZEMVO_VIDEO
    (void)path;
    return "videos are not part of this build";
#else
    // The same rules as a picture's: a file written beside its place and renamed into it.
    return screenshot_place_problem(path);
#endif
}

VideoExport::VideoExport(const std::optional<VideoRequest>& request, FrontEnd& inner,
                         std::ostream& progress, bool redraws)
    : inner_(inner) {
    if (!request) {
        return;
    }
    path_ = request->path;
#if !ZEMVO_VIDEO
    (void)progress;
    (void)redraws;
    throw VideoExportError("zemvo: --video: videos are not part of this build");
#else
    VideoSetup setup;
    setup.path = request->path;
    // The extension decides: "a/run.MP4" gives mp4, while "a.b/run", whose last dot comes before
    // the slash, falls back to webm.
    setup.format = video_format_for(request->path).value_or(VideoFormat::webm);
    setup.scale = static_cast<int>(request->scale);
    setup.look = request->look;
    setup.lossless = request->lossless;
    setup.unit_ns = request->unit_ns;
    setup.until = request->until;
    setup.progress = &progress;
    setup.progress_redraws = redraws;
    setup.interrupted = &export_interrupted;
    try {
        recorder_ = std::make_unique<VideoRecorder>(setup, inner);
    } catch (const VideoError& error) {
        throw VideoExportError(std::string("zemvo: --video: ") + error.what());
    }
    // Installed only once the recorder exists: if opening throws, the signals' earlier actions
    // were never touched.
    handlers_ = std::make_unique<Handlers>();
#endif
}

// Defaulted here, where VideoRecorder and Handlers are complete types; members go in reverse
// order, so the signals are restored before the recorder is destroyed.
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
        // The handlers are still in place here, so a signal while the file is completed sets the
        // flag instead of taking its earlier action.
        const auto problem = recorder_->finish();
        handlers_.reset();
        recorder_.reset();  // a video not finished takes its temporary file with it
        if (problem) {
            err << "zemvo: --video: " << *problem << '\n';
            return 1;
        }
    }
#else
    (void)err;
#endif
    // Also reached without a request, or on a second call, when recorder_ is already null.
    return 0;
}

}  // namespace zemvo
