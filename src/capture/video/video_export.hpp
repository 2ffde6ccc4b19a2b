// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo --headless --video FILE: the run as a video, drawn by the window's renderer at the
// pictures' clocks, with the speaker's sound.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "capture/video/video_format.hpp"
#include "machine/pc/machine.hpp"
#include "render/look.hpp"

namespace zemvo {

class VideoRecorder;

// Whether this program makes videos itself; zemvo leaves them to zemvo-video, which holds
// the FFmpeg libraries (see sibling_program.hpp).
bool videos_built_in();

// What stands in the way of writing a video to `path` (as for --screenshot: its folder
// missing or not writable, the path a folder), told before the run; nothing when clear.
std::optional<std::string> video_place_problem(const std::string& path);

// What a --video run asks of its video, from the options.
struct VideoRequest {
    std::string path;
    std::uint32_t scale = default_video_scale;
    LookSettings look;  // the player's palette, blink and calm flashing
    bool lossless = false;
    std::uint64_t unit_ns = 0;
    std::uint64_t until = 0;  // the stop clock, for the progress bar; 0: none
};

// "zemvo: --video: what is wrong", for the run's exit status 1.
class VideoExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The front end a headless run goes through: `inner` itself, or with --video the
// recorder around it.
class VideoExport {
public:
    // With a request, opens the file beside its place before any picture is made. Progress
    // goes to `progress`: a bar redrawn in place when `redraws` (a terminal, the stream
    // then being the terminal itself, past any filter of control bytes), else a few plain
    // lines. While the export runs, SIGINT, SIGTERM and SIGHUP end it at the next advance,
    // leaving no file. Throws VideoExportError.
    VideoExport(const std::optional<VideoRequest>& request, FrontEnd& inner, std::ostream& progress,
                bool redraws);
    ~VideoExport();
    VideoExport(const VideoExport&) = delete;
    VideoExport& operator=(const VideoExport&) = delete;

    FrontEnd& front_end();
    // Completes the video (if any) and puts it in place. Returns the exit status (0, or 1);
    // the message of a failure goes to `err`.
    int finish(std::ostream& err);

private:
    FrontEnd& inner_;
    std::optional<std::string> path_;
    std::unique_ptr<VideoRecorder> recorder_;
    // Ctrl+C, a hang-up or a kill ends the export cleanly; the handlers before it come back.
    struct Handlers;
    std::unique_ptr<Handlers> handlers_;
};

}  // namespace zemvo
