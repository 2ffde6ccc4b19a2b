// SPDX-License-Identifier: GPL-2.0-or-later
// What a live front end needs of a replay that the viewer can pause, speed up and seek: the
// timeline to draw outside the page, and a place to hand the control keys and a click on
// the timeline. The front ends know no more of how a replay runs than this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zemvo {

// The replay as the timeline shows it.
struct ReplayView {
    bool replaying = false;   // a replay with its controls (false: none is shown)
    std::uint64_t clock = 0;  // where the game stands, in delay units
    std::uint64_t end = 0;    // the recording's last key
    std::uint64_t unit_ns = 25000;
    std::uint16_t score = 0;
    bool paused = false;
    bool seeking = false;  // the game runs on headless to a chosen clock
    int speed = 0;         // an index into replay_speeds

    bool operator==(const ReplayView&) const = default;
};

// The speeds, slowest first; the last is "as fast as the processor allows".
inline constexpr int replay_speed_count = 10;
inline constexpr int replay_normal_speed = 2;  // 1x
inline constexpr const char* replay_speed_names[replay_speed_count] = {
    "\u00bcx", "\u00bdx", "1x", "2x", "4x", "8x", "16x", "32x", "64x", "max"};
// Game units per unit of real time at each speed, in quarters (0: as fast as possible).
inline constexpr std::uint32_t replay_speed_quarters[replay_speed_count] = {1,  2,  4,   8,   16,
                                                                            32, 64, 128, 256, 0};

// "h:mm:ss" or "m:ss" of game time.
inline std::string game_time(std::uint64_t clock, std::uint64_t unit_ns) {
    const std::uint64_t seconds = clock * unit_ns / 1000000000U;
    const std::uint64_t hours = seconds / 3600;
    const std::uint64_t minutes = seconds / 60 % 60;
    const std::uint64_t secs = seconds % 60;
    std::string text;
    if (hours > 0) {
        text = std::to_string(hours) + ":" + (minutes < 10 ? "0" : "");
    }
    text += std::to_string(minutes) + ":" + (secs < 10 ? "0" : "") + std::to_string(secs);
    return text;
}

// The timeline as words: "paused 1x 1:23 / 12:00 score 1234", or "" outside a replay.
inline std::string timeline_words(const ReplayView& view) {
    if (!view.replaying) {
        return "";
    }
    std::string words = view.seeking ? "seeking" : view.paused ? "paused" : "playing";
    words += " ";
    words += replay_speed_names[view.speed];
    words += " " + game_time(view.clock, view.unit_ns) + " / " + game_time(view.end, view.unit_ns);
    words += " score " + std::to_string(view.score);
    return words;
}

// Where the game is on the timeline, 0 to 1.
inline double timeline_fraction(const ReplayView& view) {
    if (view.end == 0) {
        return 1.0;
    }
    return view.clock >= view.end ? 1.0
                                  : static_cast<double>(view.clock) / static_cast<double>(view.end);
}

// The viewer's side, for the front ends: they hand it each key before the game could see
// it, and a click on the timeline.
class ReplayControls {
public:
    virtual ~ReplayControls() = default;
    // A key of the PC keyboard (its set-1 make code) went down (or up). True when it is a
    // control of the replay: the front end then keeps it, press and release, from the game.
    // At the recording's end the replay rests, paused, and the controls still act.
    virtual bool control_key(std::uint8_t make, bool pressed) = 0;
    // A click on the timeline at this fraction of its length.
    virtual void seek_to_fraction(double fraction) = 0;
    virtual const ReplayView& view() const = 0;
};

// What a key does in a replay, in the window, the terminal and the browser alike.
enum class ReplayCommand {
    pause,       // Space or P: pause or go on
    step,        // .: paused, on by one step
    faster,      // Up
    slower,      // Down
    back,        // Left: 10 s back
    on,          // Right: 10 s on
    start,       // Home
    end,         // End
    next_death,  // D
    next_name,   // N
};

// The command of a PC key (its set-1 make code), none for a key that is no control.
constexpr std::optional<ReplayCommand> replay_command(std::uint8_t make) {
    switch (make) {
    case 0x39:  // Space
    case 0x19:  // P
        return ReplayCommand::pause;
    case 0x34:  // .
        return ReplayCommand::step;
    case 0x48:  // Up
        return ReplayCommand::faster;
    case 0x50:  // Down
        return ReplayCommand::slower;
    case 0x4B:  // Left
        return ReplayCommand::back;
    case 0x4D:  // Right
        return ReplayCommand::on;
    case 0x47:  // Home
        return ReplayCommand::start;
    case 0x4F:  // End
        return ReplayCommand::end;
    case 0x20:  // D
        return ReplayCommand::next_death;
    case 0x31:  // N
        return ReplayCommand::next_name;
    default:
        return std::nullopt;
    }
}

}  // namespace zemvo
