// SPDX-License-Identifier: GPL-2.0-or-later
// The stand-in for the PC: the services the game calls (video, keys, the keyboard interrupt,
// ports, the record block, the clock of delay units), with the same contract on every front
// end. What differs between front ends -- how time passes, where keys come from, where the
// page and the speaker go -- sits behind FrontEnd; where the record lives sits behind
// BlockStore.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <vector>

#include "keyboard/key_queue.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

class Machine;

using Block = std::array<std::uint8_t, 512>;

struct Cursor {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
};

// Where the 512-byte record lives.
class BlockStore {
public:
    virtual ~BlockStore() = default;
    // Fills `block` and returns true, or returns false when the record cannot be read
    // (missing, the wrong size, unreadable); `block` may then hold anything.
    virtual bool read_block(Block& block) = 0;
    // Writes the whole block. At every moment the place holds either the old block or the
    // new one. Returns false on failure, the old block then standing.
    virtual bool write_block(const Block& block) = 0;
};

// What a front end provides.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Called after every advance of the clock. The front end passes each scan byte due by
    // now to Machine::deliver_scan_byte, in arrival order. A real-time front end first lets
    // the wall clock catch up with the machine's clock, pumps its events and shows the page.
    virtual void clock_advanced(Machine& machine) = 0;
    // The speaker started or stopped sounding, at the machine's current clock.
    virtual void speaker_changed(const Machine& machine, bool sounding) {
        (void)machine;
        (void)sounding;
    }
};

// The game's side of a live run: a real-time front end, once set up, hands itself to this
// with the stream where the run's messages go, and gets the exit status back.
using LiveRun = std::function<int(FrontEnd& front_end, std::ostream& messages)>;

// Thrown out of a clock advance when the run has reached its stop clock (or a front end
// asks to quit): nothing more of the game runs, the caller looks at the final state.
struct RunStopped {};

// The speaker's timer runs at this input clock; the tone is timer_hz / divisor.
inline constexpr double timer_hz = 1193182.0;

class Machine {
public:
    Machine(FrontEnd& front_end, BlockStore& store);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- Video services (page 0 of the 40 x 25 colour text mode).
    // The video memory: the page the display shows, which the game reads and writes as its
    // world.
    Playfield& video() { return video_; }
    const Playfield& video() const { return video_; }
    // Mode 0: the page cleared to grey blanks, the cursor at row 0, column 0 and shown.
    void set_video_mode(std::uint8_t mode);
    // A start line with bit 5 set (20h) hides the cursor.
    void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);
    void set_cursor_position(std::uint8_t row, std::uint8_t column);
    Cursor cursor_position() const { return cursor_; }
    bool cursor_visible() const { return (cursor_start_line_ & 0x20U) == 0; }
    // One character at the cursor, the cell's attribute kept, the cursor one column on;
    // 08h moves the cursor back one column and erases nothing.
    void teletype(std::uint8_t character);

    // ---- Key services, over the queue that the keyboard handler fills.
    bool key_available() const { return !queue_.empty(); }
    // The oldest key word, removed; while the queue is empty each look costs 16 units.
    std::uint16_t read_key();
    // The handler appends at the tail; only the key services move the head.
    KeyQueue& key_queue() { return queue_; }
    const KeyQueue& key_queue() const { return queue_; }

    // ---- The keyboard interrupt.
    // The game's handler, run once per scan byte with the byte at port 60h.
    using KeyHandler = std::function<void()>;
    // Installs the handler; bytes that arrived before are passed to it at once, in order.
    void install_key_handler(KeyHandler handler);
    // A front end's keyboard: one scan byte, passed to the handler (or kept until one is
    // installed). Every byte is also reported to the delivery tap, with the clock.
    void deliver_scan_byte(std::uint8_t byte);
    void set_delivery_tap(std::function<void(std::uint64_t clock, std::uint8_t byte)> tap);

    // ---- Ports: 60h keyboard data, 61h system control, 20h interrupt controller, 42h/43h
    // timer channel 2.
    std::uint8_t in(std::uint16_t port) const;
    void out(std::uint16_t port, std::uint8_t value);
    bool speaker_sounding() const { return (system_control_ & 0x03U) == 0x03U; }
    // Timer channel 2's divisor (0 counts as 65536) and the tone it makes.
    std::uint16_t timer_divisor() const { return timer_divisor_; }
    double tone_hz() const { return timer_hz / (timer_divisor_ == 0 ? 65536.0 : timer_divisor_); }
    std::uint64_t beeps_started() const { return beeps_started_; }
    std::uint64_t end_of_interrupts() const { return end_of_interrupts_; }

    // ---- The record block.
    bool read_sector(Block& block) { return store_.read_block(block); }
    bool write_sector(const Block& block) { return store_.write_block(block); }

    // ---- The clock of delay units.
    std::uint64_t clock() const { return clock_; }
    // A busy wait: the clock moves on by `units`, the front end catches up, and the run
    // stops here if it has reached its stop clock.
    void delay(std::uint32_t units);
    // The stop clock: the run ends right after the first advance that reaches it.
    void set_stop_clock(std::optional<std::uint64_t> clock) { stop_clock_ = clock; }
    // A front end asks for the run to end at the next advance (a closed window, a signal).
    void request_stop() { stop_requested_ = true; }

    // An empty look at the key queue inside a loop that waits for a key costs this much.
    static constexpr std::uint32_t idle_look_units = 16;

private:
    FrontEnd& front_end_;
    BlockStore& store_;
    Playfield video_;

    Cursor cursor_;
    std::uint8_t cursor_start_line_ = 6;
    std::uint8_t cursor_end_line_ = 7;

    KeyQueue queue_;
    KeyHandler handler_;
    std::vector<std::uint8_t> early_bytes_;
    std::function<void(std::uint64_t, std::uint8_t)> delivery_tap_;

    std::uint8_t data_port_ = 0;
    std::uint8_t system_control_ = 0;
    std::uint16_t timer_divisor_ = 0;
    bool timer_low_byte_next_ = true;
    std::uint64_t beeps_started_ = 0;
    std::uint64_t end_of_interrupts_ = 0;

    std::uint64_t clock_ = 0;
    std::optional<std::uint64_t> stop_clock_;
    bool stop_requested_ = false;
};

}  // namespace zemvo
