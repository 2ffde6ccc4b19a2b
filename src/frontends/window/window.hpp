// SPDX-License-Identifier: GPL-2.0-or-later
// Playing in a window: SDL set up around a live run on the window front end, torn down after.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "frontends/shared/key_bindings.hpp"
#include "frontends/shared/live_status.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/speaker_sound.hpp"
#include "recording/input_file.hpp"
#include "render/font.hpp"
#include "render/look.hpp"
#include "render/picture.hpp"
#include "replay/replay_controls.hpp"

namespace zemvo {

// What the window needs to know of the run it shows.
struct WindowSetup {
    std::uint64_t unit_ns = 25000;            // the real length of a delay unit
    bool mute = false;                        // no sound until the mute chord turns it on
    bool hold_free = false;                   // --hold-free: presses latch the directions
    Font font;                                // the glyphs the page is drawn with
    Scaling scaling = Scaling::fit;           // how the picture takes the window
    LookSettings look;                        // palette, blinking, calm flashing, CRT
    SpeakerSettings sound;                    // the speaker's model and volume
    InputSchedule* replay = nullptr;          // recorded keys, played before the keyboard joins in
    const LiveStatus* status = nullptr;       // the session's state beside the page, when known
    ReplayControls* controls = nullptr;       // a replay's controls and timeline (null: none)
    KeyBindings bindings;                     // the keys and buttons of the game's actions
    std::function<void(bool)> muted_changed;  // the mute chord turned the sound off or on
};

// Is a display there to open a window on?
bool window_available();

// Opens the window and its sound, hands the window front end to `run` and closes it all
// again when the run is over. Returns what `run` returned. Throws std::runtime_error when no
// window can be opened or drawn in; says on `err` when it plays without sound.
int play_in_window(WindowSetup setup, const LiveRun& run, std::ostream& err);

}  // namespace zemvo
