// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/sdl_audio/speaker_audio.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <semaphore>

#include "machine/pc/speaker_wave.hpp"

namespace zemvo {

namespace {

// 5 ms at 48 kHz: short enough for a low latency, and a whole number of milliseconds, so
// drivers that pace themselves by the millisecond (the disk driver) keep real time.
constexpr std::uint16_t wanted_buffer_samples = 240;
// Silent this long, the audio thread rests until the next gate change: no samples, no
// wake-ups. The game's beeps come in bursts; a pause between them shorter than this keeps
// the device fed, so a burst is not cut up by rests.
constexpr std::chrono::milliseconds rest_after{50};

std::int64_t wall_ns(SpeakerAudio::wall_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

struct GateChange {
    std::int64_t index = 0;  // device sample at which it takes effect
    bool sounding = false;
    double tone_hz = 0;
};

}  // namespace

struct SpeakerAudio::State {
    SDL_AudioDeviceID device = 0;
    std::uint64_t unit_ns = 0;
    std::uint32_t rate_hz = speaker_sample_rate_hz;
    std::uint32_t buffer_samples = wanted_buffer_samples;

    // ---- Game thread only.
    std::int64_t offset = 0;  // device sample = machine sample + offset
    bool placed = false;
    std::int64_t last_index = 0;    // the device sample of the last change
    std::int64_t last_sample = -1;  // and its machine sample
    Stats stats;

    // ---- The queue of gate changes: the game thread writes the slots and the tail, the
    // audio thread reads the slots and moves the head.
    static constexpr std::uint32_t capacity = 256;
    std::array<GateChange, capacity> changes{};
    std::atomic<std::uint32_t> head{0};
    std::atomic<std::uint32_t> tail{0};

    // ---- Audio thread, published to the game thread: the wall time at which device sample
    // 0 would have been handed over, were the card's pace steady since. The audio thread
    // hands over sample i at about origin + i / rate.
    std::atomic<std::int64_t> origin_ns{0};
    std::atomic<std::int64_t> rendered_end{0};  // the samples before it are rendered
    std::atomic<std::uint64_t> late_changes{0};
    std::atomic<std::uint64_t> samples_rendered{0};
    std::atomic<std::uint64_t> rests{0};
    std::atomic<std::int64_t> max_opening_late_ns{0};

    // ---- The rest: the audio thread waits on `wake` while `resting`; a gate change or the
    // device's closing releases it.
    std::atomic<bool> resting{false};
    std::atomic<bool> closing{false};
    std::counting_semaphore<> wake{0};

    // ---- Audio thread only.
    SpeakerSound sound{speaker_sample_rate_hz, SpeakerSettings{}};
    std::int64_t position = 0;  // the next device sample to render
    bool gate_open = false;
    std::int64_t quiet_from = 0;  // the sample from which the last closing is silent

    double samples_per_ns() const { return static_cast<double>(rate_hz) / 1e9; }

    // Silent long enough and nothing queued: waits for the next gate change. The samples of
    // the rest are skipped, not rendered, so that the device's timeline (origin_ns) goes on
    // as if it had played them: a change placed from it during the rest lands where it would
    // have with the device running, its lead ahead of the wake-up. (The buffer rendered at
    // the wake-up is the one that ends at the timeline's present, as at every render.)
    void rest_if_quiet(int count) {
        const auto rest_samples = static_cast<std::int64_t>(rest_after.count()) *
                                  static_cast<std::int64_t>(rate_hz) / 1000;
        if (gate_open || position < quiet_from + rest_samples) {
            return;
        }
        resting.store(true);
        if (head.load() == tail.load() && !closing.load()) {
            rests.fetch_add(1, std::memory_order_relaxed);
            do {
                wake.acquire();
            } while (head.load() == tail.load() && !closing.load());
        }
        resting.store(false);
        const std::int64_t now_ns = wall_ns(wall_clock::now());
        position = std::max(
            position, static_cast<std::int64_t>(
                          static_cast<double>(now_ns - origin_ns.load(std::memory_order_acquire)) *
                          samples_per_ns()) -
                          count);
    }

    void render(std::int16_t* out, int count) {
        const std::int64_t now_ns = wall_ns(wall_clock::now());
        std::uint32_t h = head.load(std::memory_order_relaxed);
        const std::uint32_t t = tail.load(std::memory_order_acquire);
        for (int i = 0; i < count; ++i) {
            const std::int64_t index = position + i;
            while (h != t && changes[h % capacity].index <= index) {
                const GateChange& change = changes[h % capacity];
                if (change.index < position) {
                    late_changes.fetch_add(1, std::memory_order_relaxed);
                }
                gate_open = change.sounding;
                if (change.sounding) {
                    sound.open(static_cast<std::uint64_t>(std::max<std::int64_t>(change.index, 0)),
                               change.tone_hz);
                    // How late its first sample reaches the card: never, unless the audio
                    // thread took longer than the lead to wake from a rest.
                    const auto late_ns = static_cast<std::int64_t>(
                        static_cast<double>(position - change.index) / samples_per_ns());
                    if (late_ns > max_opening_late_ns.load(std::memory_order_relaxed)) {
                        max_opening_late_ns.store(late_ns, std::memory_order_relaxed);
                    }
                } else {
                    quiet_from = change.index + SpeakerSound::soft_release_samples;
                    sound.close(
                        static_cast<std::uint64_t>(std::max<std::int64_t>(change.index, 0)));
                }
                ++h;
            }
            out[i] = sound.sample(static_cast<std::uint64_t>(std::max<std::int64_t>(index, 0)));
        }
        head.store(h, std::memory_order_release);
        position += count;
        rendered_end.store(position, std::memory_order_release);
        samples_rendered.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
        origin_ns.store(
            now_ns - static_cast<std::int64_t>(static_cast<double>(position) / samples_per_ns()),
            std::memory_order_release);
    }
};

namespace {

void SDLCALL fill_audio(void* user, Uint8* stream, int bytes) {
    auto& state = *static_cast<SpeakerAudio::State*>(user);
    state.rest_if_quiet(bytes / 2);
    std::array<std::int16_t, 1024> block{};
    int done = 0;
    const int count = bytes / 2;
    while (done < count) {
        const int n = std::min<int>(count - done, static_cast<int>(block.size()));
        state.render(block.data(), n);
        std::memcpy(stream + 2 * done, block.data(), 2 * static_cast<std::size_t>(n));
        done += n;
    }
}

}  // namespace

std::unique_ptr<SpeakerAudio> SpeakerAudio::open(std::uint64_t unit_ns, std::string& error,
                                                 SpeakerSettings sound) {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zemvo");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "PC speaker");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SpeakerAudio> audio(new SpeakerAudio());
    audio->state_ = std::make_unique<State>();
    State& state = *audio->state_;
    state.unit_ns = unit_ns;

    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(speaker_sample_rate_hz);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = wanted_buffer_samples;
    wanted.callback = fill_audio;
    wanted.userdata = &state;
    SDL_AudioSpec obtained{};
    // The buffer stays at our 240 samples (5 ms): SDL buffers between us and a device that
    // wants more. A device buffer of its own choosing can be tens of thousands of samples,
    // and closing the device waits for two of them -- seconds between a closed window and the
    // end of the process.
    state.device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (state.device == 0 || obtained.freq <= 0) {
        error = SDL_GetError();
        if (state.device != 0) {
            SDL_CloseAudioDevice(state.device);
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    state.rate_hz = static_cast<std::uint32_t>(obtained.freq);
    state.buffer_samples = obtained.samples;
    state.sound = SpeakerSound(state.rate_hz, sound);
    state.origin_ns.store(wall_ns(wall_clock::now()), std::memory_order_release);
    SDL_PauseAudioDevice(state.device, 0);
    return audio;
}

SpeakerAudio::~SpeakerAudio() {
    if (state_ && state_->device != 0) {
        // A resting audio thread holds SDL's lock of the device, which the closing takes.
        state_->closing.store(true);
        state_->wake.release();
        SDL_CloseAudioDevice(state_->device);  // waits for the audio thread to leave
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SpeakerAudio::gate(std::uint64_t clock, wall_clock::time_point due, bool sounding,
                        double tone_hz) {
    State& state = *state_;
    ++state.stats.gate_changes;
    const auto sample =
        static_cast<std::int64_t>(sample_at_clock(clock, state.unit_ns, state.rate_hz));
    if (sounding || !state.placed) {
        // Where the audio thread is now, and where a change made now belongs: the lead ahead
        // of it, less however late (or early) the game thread runs against the change's due
        // time, so that the game's wake-up jitter does not move the sound.
        const std::int64_t now_ns = wall_ns(wall_clock::now());
        const double per_ns = state.samples_per_ns();
        auto samples_of = [per_ns](std::chrono::nanoseconds span) {
            return static_cast<std::int64_t>(static_cast<double>(span.count()) * per_ns);
        };
        const auto audio_at = static_cast<std::int64_t>(
            static_cast<double>(now_ns - state.origin_ns.load(std::memory_order_acquire)) * per_ns);
        const std::int64_t lead_samples = samples_of(lead);
        const auto late_samples =
            std::clamp<std::int64_t>(samples_of(std::chrono::nanoseconds(now_ns - wall_ns(due))),
                                     -lead_samples / 2, lead_samples / 2);
        const std::int64_t ideal = audio_at + lead_samples - late_samples - sample;
        bool move = !state.placed || std::abs(state.offset - ideal) > samples_of(tolerance);
        // A beep right after a beep (the gate closed and opened at one clock) is one sound
        // with a fresh start of the wave; moving it would cut a gap into it. Only a change
        // that would come too late for the audio thread moves then.
        const std::int64_t rendered = state.rendered_end.load(std::memory_order_acquire);
        if (state.placed && sample == state.last_sample &&
            sample + state.offset >= rendered + samples_of(std::chrono::milliseconds(1))) {
            move = false;
        }
        if (move) {
            if (state.placed) {
                ++state.stats.realignments;
            }
            // Never before the last change: the sound before it has its place already.
            state.offset = std::max(ideal, state.last_index - sample);
            state.placed = true;
        }
    }
    // A closing always keeps the opening's offset, so the beep lasts its exact samples.
    const std::int64_t index = std::max(sample + state.offset, state.last_index);
    state.last_index = index;
    state.last_sample = sample;

    const std::uint32_t t = state.tail.load(std::memory_order_relaxed);
    if (t - state.head.load(std::memory_order_acquire) >= State::capacity) {
        ++state.stats.dropped_changes;  // the audio thread has stopped taking them
        return;
    }
    state.changes[t % State::capacity] = GateChange{index, sounding, tone_hz};
    state.tail.store(t + 1);
    if (state.resting.load()) {
        state.wake.release();  // a futex's wake: the game thread does not wait for it
    }
}

std::uint32_t SpeakerAudio::sample_rate_hz() const { return state_->rate_hz; }

std::uint32_t SpeakerAudio::buffer_samples() const { return state_->buffer_samples; }

std::chrono::microseconds SpeakerAudio::latency() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(lead) +
           std::chrono::microseconds(std::uint64_t{state_->buffer_samples} * 1000000U /
                                     state_->rate_hz);
}

SpeakerAudio::Stats SpeakerAudio::stats() const {
    Stats stats = state_->stats;
    stats.late_changes = state_->late_changes.load(std::memory_order_relaxed);
    stats.samples_rendered = state_->samples_rendered.load(std::memory_order_relaxed);
    stats.rests = state_->rests.load(std::memory_order_relaxed);
    stats.max_opening_late = std::chrono::microseconds(
        state_->max_opening_late_ns.load(std::memory_order_relaxed) / 1000);
    return stats;
}

}  // namespace zemvo
