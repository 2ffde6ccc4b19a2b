// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video/video_recorder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace zemvo {

namespace {

constexpr std::uint64_t second_ns = 1000000000;

// Game time in nanoseconds can pass 2^64 for long runs at long units; the products are
// taken in 128 bits.
__extension__ using Wide = unsigned __int128;

std::string minutes_and_seconds(double seconds) {
    const long long whole = std::llround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::uint64_t picture_clock(std::uint64_t n, int rate, std::uint64_t unit_ns) {
    return static_cast<std::uint64_t>(Wide{n} * second_ns /
                                      (Wide{static_cast<std::uint64_t>(rate)} * unit_ns));
}

std::uint64_t picture_count(std::uint64_t until, int rate, std::uint64_t unit_ns) {
    // Picture n lies before the stop when n x 10^9 < until x unit_ns x rate; the first
    // picture, of the first advance, is always there.
    const Wide moments = Wide{until} * unit_ns * static_cast<std::uint64_t>(rate);
    const Wide count = (moments + second_ns - 1) / second_ns;
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(count));
}

VideoRecorder::VideoRecorder(const VideoSetup& setup, FrontEnd& inner)
    : setup_(setup),
      inner_(inner),
      encoder_(
          setup.path,
          [&setup] {
              VideoSettings settings;
              settings.format = setup.format;
              settings.scale = setup.scale;
              settings.lossless = setup.lossless;
              settings.palette = palette_colours(setup.look.palette);
              settings.sample_rate_hz = speaker_sample_rate_hz;
              return settings;
          }(),
          builtin_font()),
      rate_(pictures_per_second(setup.format)),
      count_(picture_count(setup.until, rate_, setup.unit_ns)),
      end_sample_(sample_at_clock(setup.until, setup.unit_ns, speaker_sample_rate_hz)),
      started_(std::chrono::steady_clock::now()),
      drawn_(started_) {}

VideoRecorder::~VideoRecorder() = default;

void VideoRecorder::clock_advanced(Machine& machine) {
    inner_.clock_advanced(machine);
    if (!failure_ && setup_.interrupted != nullptr && *setup_.interrupted != 0) {
        failure_ = "\"" + setup_.path + "\": interrupted; no video written";
    }
    if (failure_) {
        // A video that cannot be made ends the run (the sound's failure is found out
        // between advances, where the machine cannot be stopped).
        machine.request_stop();
        return;
    }
    const std::uint64_t clock = machine.clock();
    try {
        bool made = false;
        while (next_ < count_ && next_clock_ <= clock) {
            // One advance may pass several pictures' clocks: they all show this page.
            PageShot shot;
            shot.look = page_look(machine, std::nullopt, setup_.look.calm_flashing);
            shot.look.palette = &palette_colours(setup_.look.palette);
            shot.look.bright_background = setup_.look.blink == BlinkChoice::bright;
            if (setup_.look.calm_flashing) {
                // The picture's own moment of game time is calm flashing's clock.
                const double ms = static_cast<double>(next_) * 1000.0 / rate_;
                shot.bytes = calm_.update(machine.video().bytes(), shot.look.blink_shown,
                                          setup_.look.blink, ms);
            } else {
                shot.bytes = machine.video().bytes();
            }
            encoder_.add_picture(shot);
            ++next_;
            next_clock_ = picture_clock(next_, rate_, setup_.unit_ns);
            made = true;
        }
        add_sound_until(sample_at_clock(clock, setup_.unit_ns, speaker_sample_rate_hz));
        if (made) {
            draw_progress(clock, false);
        }
    } catch (const VideoError& error) {
        failure_ = error.what();
        machine.request_stop();
    }
}

void VideoRecorder::speaker_changed(const Machine& machine, bool sounding) {
    inner_.speaker_changed(machine, sounding);
    if (failure_) {
        return;
    }
    // As the WAV writer does: the wave up to the change's sample, then the gate moved.
    const std::uint64_t at =
        sample_at_clock(machine.clock(), setup_.unit_ns, speaker_sample_rate_hz);
    try {
        add_sound_until(at);
    } catch (const VideoError& error) {
        failure_ = error.what();
    }
    if (sounding) {
        wave_.open(at, machine.tone_hz());
    } else {
        wave_.close();
    }
}

void VideoRecorder::add_sound_until(std::uint64_t sample) {
    sample = std::min(sample, end_sample_);
    if (!encoder_.has_sound() || sample <= samples_) {
        samples_ = std::max(samples_, sample);
        return;
    }
    sound_.clear();
    for (; samples_ < sample; ++samples_) {
        sound_.push_back(wave_.sample(samples_));
    }
    encoder_.add_sound(sound_);
}

void VideoRecorder::draw_progress(std::uint64_t clock, bool last) {
    if (setup_.progress == nullptr) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const double done =
        setup_.until == 0
            ? 1.0
            : std::min(1.0, static_cast<double>(clock) / static_cast<double>(setup_.until));
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    const std::string left =
        done > 0 ? minutes_and_seconds(elapsed * (1 - done) / done) + " left" : std::string();
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100));
    if (!setup_.progress_redraws) {
        // A log gets a line at each quarter, not ten a second: the quarters passed since
        // the last line are told once, by the latest.
        const int quarter = static_cast<int>(done * 4);
        if (last) {
            *setup_.progress << "zemvo: video done in " << minutes_and_seconds(elapsed) << '\n'
                             << std::flush;
        } else if (quarter > quarters_told_ && quarter < 4) {
            quarters_told_ = quarter;
            *setup_.progress << "zemvo: video " << quarter * 25 << "% done, " << left << '\n'
                             << std::flush;
        }
        drawn_ = now;
        return;
    }
    if (!last && now - drawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    drawn_ = now;
    constexpr int width = 30;
    const int filled = static_cast<int>(done * width);
    // Back to the line's start, the bar over the last one, and the rest of the line
    // cleared: a shorter line leaves nothing of a longer one.
    std::string line = "\rzemvo: video [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(width - filled), '.') + "] " + percent;
    if (last) {
        line += "  done in " + minutes_and_seconds(elapsed) + "\x1b[K\n";
    } else {
        line += (left.empty() ? "" : "  " + left) + "\x1b[K";
    }
    *setup_.progress << line << std::flush;
}

std::optional<std::string> VideoRecorder::finish() {
    if (failure_) {
        if (setup_.progress != nullptr && setup_.progress_redraws && drawn_ != started_) {
            *setup_.progress << '\n';  // the message below the bar, not over it
        }
        return failure_;
    }
    try {
        // A run stopped at its clock has made every picture; the sound goes on to the stop.
        add_sound_until(end_sample_);
        encoder_.finish();
    } catch (const VideoError& error) {
        return std::string(error.what());
    }
    draw_progress(setup_.until, true);
    return std::nullopt;
}

}  // namespace zemvo
