// SPDX-License-Identifier: GPL-2.0-or-later
// A replay with its controls in the browser. The page has no processes to fork, so nothing
// is kept of the game on the way: a seek on runs the game on without waiting for the wall
// clock, and a seek back ends the run and starts the game again from its start, run on as
// fast to the target -- exact, as every seek is, only slower the further in it goes. Pause
// holds the game in its wait, the page drawing and taking keys meanwhile (the game sleeps
// there under Asyncify); the speeds hold the game's clock to the wall clock at their pace.
// What the controls mean is `ReplayControlState`'s, the native viewer's own: at the
// recording's last clock the replay rests paused, every control still working.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "machine/pc/machine.hpp"
#include "machine/pc/realtime_clock.hpp"
#include "recording/input_file.hpp"
#include "replay/replay_control_state.hpp"
#include "replay/replay_controls.hpp"

namespace zemvo {

// What the replay reads of the game at each advance; the session gives it.
struct WebReplayProbe {
    std::function<std::uint16_t()> score;
    std::function<bool()> player_dead;    // a life's death is under way
    std::function<bool()> at_name_entry;  // the name prompt is up
};

class WebReplay final : public ReplayControls {
public:
    using wall_clock = std::chrono::steady_clock;

    WebReplay(std::uint64_t unit_ns, std::uint64_t end_clock);

    // A run of the game begins, the first or one started again for a seek back.
    void begin(InputSchedule* keys, WebReplayProbe probe);
    // At each clock advance: the recording's keys, the controls, the pace. A pause holds
    // the game here until a control moves it or `stop_wanted` says the run is to end.
    void clock_advanced(Machine& machine, const std::function<bool()>& stop_wanted);
    // The run was ended to start the game again (a seek back).
    bool restart_requested() const { return restart_; }
    // The game's sound is heard: playing at 1x, not seeking.
    bool sound_on() const;

    bool control_key(std::uint8_t make, bool pressed) override;
    void seek_to_fraction(double fraction) override;
    const ReplayView& view() const override { return state_.view(); }

private:
    // After a control: a seek to before the game's clock ends the run, for a new one from
    // the start; the sound stops unless it is to be heard.
    void controlled();
    void paced();
    void yield_if_busy();
    void silence();

    std::uint64_t unit_ns_;
    ReplayControlState state_;
    InputSchedule* keys_ = nullptr;
    WebReplayProbe probe_;
    RealtimeClock clock_;
    wall_clock::time_point last_yield_;
    bool restart_ = false;
    bool repace_ = true;
    std::uint64_t previous_clock_ = 0;
    bool was_dead_ = false;
    bool was_name_ = false;
};

// The clock of the last key of an input file (0 when it has none or cannot be read).
std::uint64_t last_key_clock(const std::string& path);

}  // namespace zemvo
