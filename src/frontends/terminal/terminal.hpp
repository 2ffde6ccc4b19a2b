// SPDX-License-Identifier: GPL-2.0-or-later
// Playing in the terminal: the page drawn with the code page 437 glyphs as Unicode, the keys
// read as the PC keyboard's scan bytes, the clock held to the wall clock.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>

#include "frontends/shared/key_bindings.hpp"
#include "frontends/shared/live_status.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/speaker_sound.hpp"
#include "recording/input_file.hpp"
#include "render/look.hpp"
#include "replay/replay_controls.hpp"

namespace zemvo {

// What the terminal needs to know of the run it shows.
struct TerminalSetup {
    std::uint64_t unit_ns = 25000;            // the real length of a delay unit
    bool mute = false;                        // no sound until the mute chord turns it on
    bool hold_free = false;                   // --hold-free: presses latch the directions
    LookSettings look;                        // palette, blinking, calm flashing, CRT
    SpeakerSettings sound;                    // the speaker's model and volume
    InputSchedule* replay = nullptr;          // recorded keys, played before the keyboard joins in
    const LiveStatus* status = nullptr;       // the session's state beside the page, when known
    ReplayControls* controls = nullptr;       // a replay's controls and timeline (null: none)
    KeyBindings bindings;                     // the keys of the game's actions
    std::function<void(bool)> muted_changed;  // the mute chord turned the sound off or on
};

// Standard input and output are no terminal the game can be drawn on; nothing was touched.
class TerminalUnusable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes the terminal over, hands the terminal front end to `run` and gives the terminal back
// as it was. What the run says is held until then, so it stays readable. A run ended by a
// signal ends the process as that signal does, once the terminal is back. Returns what `run`
// returned. Throws TerminalUnusable.
int play_in_terminal(const TerminalSetup& setup, const LiveRun& run, std::ostream& err);

}  // namespace zemvo
