// SPDX-License-Identifier: GPL-2.0-or-later
// A headless run filmed: between the machine and the headless front end, it takes the page
// at each picture's clock and the speaker's square wave, and hands them to the encoder.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/video/video_encoder.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/speaker_wave.hpp"
#include "render/font.hpp"
#include "render/look.hpp"
#include "render/page_image.hpp"

namespace zemvo {

struct VideoSetup {
    std::string path;
    VideoFormat format = VideoFormat::webm;
    int scale = default_video_scale;
    bool lossless = false;
    // The palette, blinking and calm flashing the player chose (its CRT is no video's).
    LookSettings look;
    // The real length of a delay unit, and the clock at which the run stops: the video
    // lasts until * unit_ns of game time.
    std::uint64_t unit_ns = 25000;
    std::uint64_t until = 0;
    // Where progress is told, or nowhere. On a terminal (`progress_redraws`) a bar that
    // redraws its one line and ends with its last; elsewhere (a log) a plain line at each
    // quarter done and one when done. The bar's own text holds no outside bytes, so it is
    // written as it is, carriage returns and all.
    std::ostream* progress = nullptr;
    bool progress_redraws = false;
    // Set by a signal handler when the export is to end unfinished (Ctrl+C): the run
    // stops at its next advance and nothing is left beside the video's place.
    const volatile std::sig_atomic_t* interrupted = nullptr;
};

// The clock whose state picture `n` shows, at `rate` pictures a second of game time:
// floor(n x 10^9 / (rate x unit_ns)).
std::uint64_t picture_clock(std::uint64_t n, int rate, std::uint64_t unit_ns);
// How many pictures a run to `until` makes: those whose moment lies before the stop.
std::uint64_t picture_count(std::uint64_t until, int rate, std::uint64_t unit_ns);

class VideoRecorder final : public FrontEnd {
public:
    // Opens the video file (under a temporary name) before any picture is made. Throws
    // VideoError.
    VideoRecorder(const VideoSetup& setup, FrontEnd& inner);
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // The inner front end first (it delivers the keys due), then every picture whose clock
    // the machine has now reached shows the page as it stands, as --screenshot would show it
    // for a run stopped at that clock.
    void clock_advanced(Machine& machine) override;
    void speaker_changed(const Machine& machine, bool sounding) override;

    // The sound to the stop and the file completed and put in place. Returns what went
    // wrong (during the run or now), or nothing.
    std::optional<std::string> finish();

private:
    void add_sound_until(std::uint64_t sample);
    void draw_progress(std::uint64_t clock, bool last);

    VideoSetup setup_;
    FrontEnd& inner_;
    VideoEncoder encoder_;
    int rate_;
    std::uint64_t count_;
    std::uint64_t next_ = 0;
    std::uint64_t next_clock_ = 0;
    SpeakerWave wave_{speaker_sample_rate_hz};
    std::uint64_t samples_ = 0;
    std::uint64_t end_sample_;
    std::vector<std::int16_t> sound_;
    CalmPage calm_;
    std::optional<std::string> failure_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawn_;
    int quarters_told_ = 0;  // of a plain log: the quarters done already said
};

}  // namespace zemvo
