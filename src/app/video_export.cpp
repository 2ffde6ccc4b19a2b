// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/video_export.hpp"

#include <array>
#include <csignal>

#include "app/messages.hpp"
#include "app/screenshot.hpp"
#include "app/session.hpp"

// A build without FFmpeg (zemvo itself, the browser's) has the option but makes no videos.
#ifndef ZEMVO_VIDEO
#define ZEMVO_VIDEO 0
#endif
#if ZEMVO_VIDEO
#include "machine/video/video_recorder.hpp"
#else
namespace zemvo {
// The unique_ptr to the recorder needs a complete type where VideoExport's destructor is compiled,
// so a build without FFmpeg gets this empty one, which is never constructed.
class VideoRecorder {};
}  // namespace zemvo
#endif

namespace zemvo {

namespace {

// Set by the handlers below, read by the recorder at each advance.
volatile std::sig_atomic_t export_interrupted = 0;

// Does nothing but store to a volatile sig_atomic_t, which a signal handler may do; the recorder
// sees it through the pointer in its setup.
extern "C" void interrupt_export(int) { export_interrupted = 1; }

constexpr std::array<int, 3> stop_signals{SIGINT, SIGTERM, SIGHUP};

}  // namespace

// Holds the three signals for its lifetime: before[i] keeps the earlier action of stop_signals[i],
// and the destructor puts each back by the same index.
struct VideoExport::Handlers {
    std::array<struct sigaction, stop_signals.size()> before{};
    Handlers() {
        // Cleared before the handlers go in: clearing it afterwards could wipe out a signal that
        // had just arrived.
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

VideoExport::VideoExport(const Options& options, FrontEnd& inner, std::ostream& err, bool terminal)
    : inner_(inner), path_(options.video) {
    if (!options.video) {
        return;
    }
#if !ZEMVO_VIDEO
    (void)err;
    (void)terminal;
    throw SessionError(exit_failure, "zemvo: --video: videos are not part of this build");
#else
    VideoSetup setup;
    setup.path = *options.video;
    // A path that gives no format of its own is written as WebM.
    setup.format = video_format_for(*options.video).value_or(VideoFormat::webm);
    setup.scale = static_cast<int>(options.video_scale.value_or(default_video_scale));
    setup.look = options.look;
    setup.lossless = options.video_lossless;
    setup.unit_ns = options.unit_ns;
    setup.until = options.until.value_or(0);
    setup.progress = &err;
    if (terminal) {
        std::streambuf* to = err.rdbuf();
        if (const auto* shown = dynamic_cast<ShownControls*>(to); shown != nullptr) {
            to = shown->to();
        }
        // The bar writes straight to the underlying buffer, so text already sent through `err` is
        // pushed out ahead of it.
        err.flush();
        terminal_ = std::make_unique<std::ostream>(to);
        setup.progress = terminal_.get();
        setup.progress_redraws = true;
    }
    setup.interrupted = &export_interrupted;
    try {
        recorder_ = std::make_unique<VideoRecorder>(setup, inner);
    } catch (const VideoError& error) {
        throw SessionError(exit_failure, std::string("zemvo: --video: ") + error.what());
    }
    // Installed last, so a recorder that throws leaves the process's signal actions untouched.
    handlers_ = std::make_unique<Handlers>();
#endif
}

// Defaulted here, where both held types are complete. Members go in reverse order: the handlers,
// the recorder, then the stream it draws on.
VideoExport::~VideoExport() = default;

// A reference to the recorder taken here dangles once finish() has run; from then on this gives
// `inner_`.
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
        const auto problem = recorder_->finish();
        // Kept until the recorder has finished, so a signal during that work sets the flag instead
        // of killing the process.
        handlers_.reset();
        recorder_.reset();  // a video not finished takes its temporary file with it
        if (problem) {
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
