// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker played through SDL audio, for the front ends that run the machine's clock
// in real time (the window, the terminal). No SDL type shows here, so a front end that does
// not otherwise use SDL can include this header.
//
// How it keeps every beep exact: each gate change is turned into a sample position from its
// clock (sample_at_clock), so a beep of 250 units is always the same number of samples long,
// however late the game thread runs. The audio thread renders the square wave from those
// positions. The positions are placed a fixed lead ahead of the sound card, so changes never
// arrive after their samples are gone; the lead is re-measured only when the gate opens, so
// a beep is never stretched or cut to follow the card's clock. Through a silence of more than
// a few buffers the audio thread rests (SDL would go on waking it for silence even with the
// device paused), and the next gate change wakes it, in time for its first sample.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "machine/pc/speaker_sound.hpp"

namespace zemvo {

class SpeakerAudio {
public:
    using wall_clock = std::chrono::steady_clock;

    // How far ahead of the audio thread a gate change is placed: enough for the game thread
    // to wake late after a wait and for the audio thread's own jitter.
    static constexpr std::chrono::milliseconds lead{15};
    // The gate change's place is corrected only when it is off by more than this (the sound
    // card's clock and the wall clock drift apart slowly, a few milliseconds a minute).
    static constexpr std::chrono::milliseconds tolerance{3};

    struct Stats {
        std::uint64_t gate_changes = 0;     // taken by gate()
        std::uint64_t late_changes = 0;     // reached the audio thread after their sample
        std::uint64_t dropped_changes = 0;  // the queue to the audio thread was full
        std::uint64_t realignments = 0;     // times the lead was corrected at an opening
        std::uint64_t samples_rendered = 0;
        // Times the audio thread rested through a silence (no samples, no wake-ups), and the
        // most an opening's first sample came after its place (0 unless a wake-up from a rest
        // took longer than the lead; the start of the beep is then cut by as much).
        std::uint64_t rests = 0;
        std::chrono::microseconds max_opening_late{0};
    };

    // Opens the default audio output for the speaker of a machine whose delay unit lasts
    // `unit_ns` nanoseconds, and starts it playing silence. Starts SDL's audio subsystem
    // (counted by SDL, so it mixes with a front end's own SDL_Init of other subsystems).
    // Returns null when no device can be opened -- no sound server, SDL_AUDIODRIVER naming
    // a driver that is missing -- with SDL's reason in `error`; the game then plays silently.
    // SDL_AUDIODRIVER=disk (with SDL_DISKAUDIOFILE) writes the samples to a file instead,
    // which is how the tests listen. `sound` says how the speaker sounds (the soft cone or the
    // raw square) and how loud; a caller that says nothing hears the exact square.
    static std::unique_ptr<SpeakerAudio> open(std::uint64_t unit_ns, std::string& error,
                                              SpeakerSettings sound = {SpeakerModel::raw, 100});

    // Stops the sound, closes the device and ends this use of the audio subsystem.
    ~SpeakerAudio();
    SpeakerAudio(const SpeakerAudio&) = delete;
    SpeakerAudio& operator=(const SpeakerAudio&) = delete;

    // The speaker's gate opened (`sounding`) or closed at the machine's clock `clock`, which
    // falls due at the wall time `due` on the front end's real-time clock
    // (RealtimeClock::deadline(clock)). Call it from FrontEnd::speaker_changed with the
    // machine's clock and Machine::tone_hz(). Calls come from one thread, in clock order.
    // Never blocks: the change is handed to the audio thread through a lock-free queue.
    void gate(std::uint64_t clock, wall_clock::time_point due, bool sounding, double tone_hz);

    // The device's rate (48000 unless the device insists on another) and the samples it
    // takes at a time.
    std::uint32_t sample_rate_hz() const;
    std::uint32_t buffer_samples() const;
    // From a gate change at its due time to its first sample handed to the sound card: the
    // lead plus one device buffer. The card's own output buffer comes on top.
    std::chrono::microseconds latency() const;
    Stats stats() const;

    struct State;  // shared with the audio thread

private:
    SpeakerAudio() = default;
    std::unique_ptr<State> state_;
};

}  // namespace zemvo
