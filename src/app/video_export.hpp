// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo --headless --video FILE: the run as a video, drawn by the window's renderer at the
// pictures' clocks, with the speaker's sound.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/options.hpp"
#include "machine/pc/machine.hpp"

namespace zemvo {

class VideoRecorder;

// Whether this program makes videos itself; zemvo leaves them to zemvo-video, which holds
// the FFmpeg libraries (see video_program.hpp).
bool videos_built_in();

// What stands in the way of writing a video to `path` (as for --screenshot: its folder
// missing or not writable, the path a folder), told before the run; nothing when clear.
std::optional<std::string> video_place_problem(const std::string& path);

// The front end a headless run goes through: `inner` itself, or with --video the
// recorder around it.
class VideoExport {
public:
    // With --video, opens the file beside its place before any picture is made; progress
    // goes to `err`: a bar redrawn in place when it is a terminal (`terminal`), else a few
    // plain lines. While the export runs, SIGINT, SIGTERM and SIGHUP end it at the next
    // advance, leaving no file. Throws SessionError.
    VideoExport(const Options& options, FrontEnd& inner, std::ostream& err, bool terminal);
    ~VideoExport();
    VideoExport(const VideoExport&) = delete;
    VideoExport& operator=(const VideoExport&) = delete;

    FrontEnd& front_end();
    // Completes the video (if any) and puts it in place. Returns the exit status; the
    // message of a failure goes to `err`.
    int finish(std::ostream& err);

private:
    FrontEnd& inner_;
    std::optional<std::string> path_;
    // The terminal itself, past the filter that shows control bytes: the bar's carriage
    // returns are its own, not outside text. (Before the recorder, which draws on it.)
    std::unique_ptr<std::ostream> terminal_;
    std::unique_ptr<VideoRecorder> recorder_;
    // Ctrl+C, a hang-up or a kill ends the export cleanly; the handlers before it come back.
    struct Handlers;
    std::unique_ptr<Handlers> handlers_;
};

}  // namespace zemvo
