// SPDX-License-Identifier: GPL-2.0-or-later
// The browser as the PC: the machine's clock held to the wall clock by yielding to the page
// (emscripten_sleep under Asyncify, so the game keeps its one sequential flow), keys from the
// page's key events through our own typematic, the speaker as timed gate changes for the
// page's audio, and the record in the browser's local storage.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "frontends/web/web_replay.hpp"
#include "machine/pc/machine.hpp"
#include "machine/pc/realtime_clock.hpp"
#include "machine/pc/typematic.hpp"

namespace zemvo {

// The 512-byte record as one local-storage item of 1024 hex digits. A save is one setItem
// call, which the browser carries out whole: the item holds the old record or the new one,
// never a part. An item of any other form is a failed read, so the built-in table stands.
class LocalStorageStore final : public BlockStore {
public:
    bool read_block(Block& block) override;
    bool write_block(const Block& block) override;
};

class WebFrontEnd final : public FrontEnd {
public:
    using wall_clock = std::chrono::steady_clock;

    explicit WebFrontEnd(std::uint64_t unit_ns);

    void clock_advanced(Machine& machine) override;
    void speaker_changed(const Machine& machine, bool sounding) override;

    // From the page's key events, taken in at the next clock advance in arrival order.
    void key_down(std::uint8_t make) { take({make, KeyAction::press}); }
    void key_up(std::uint8_t make) { take({make, KeyAction::release}); }
    // The page lost the focus or was hidden: no key may stay down.
    void release_all() { take({0, KeyAction::release_all}); }

    // The run ends at the first clock advance that reaches `clock`, as --until ends a
    // headless run, so the page at that moment can be set beside a headless replay.
    void stop_at(std::uint64_t clock) { stop_clock_ = clock; }
    // The player left the page's session (its quit chord): the run ends at the next clock
    // advance, as a closed window ends it.
    void quit() { quit_ = true; }
    // A replay with its controls plays its keys; no key of the keyboard reaches its game.
    void set_replay(WebReplay* replay) { replay_ = replay; }

    // The machine runs ahead of the wall clock before it yields to the page as
    // RealtimeClock's pacing for a wait that a key ends allows: a picture's time.
    // Even a machine that cannot keep up yields this often, so the page keeps drawing and
    // taking keys.
    static constexpr std::chrono::milliseconds max_busy{16};

private:
    enum class KeyAction { press, release, release_all };
    struct KeyEvent {
        std::uint8_t make;
        KeyAction action;
    };

    void catch_up(const Machine& machine);
    // A key event ends the game's wait, so it reaches the game at its next step.
    void take(KeyEvent event);

    RealtimeClock clock_;
    Typematic typematic_;
    std::vector<KeyEvent> events_;
    std::vector<KeyEvent> taking_;
    std::vector<std::uint8_t> bytes_;
    std::optional<std::uint64_t> stop_clock_;
    bool quit_ = false;
    WebReplay* replay_ = nullptr;
    wall_clock::time_point last_yield_;
};

}  // namespace zemvo
