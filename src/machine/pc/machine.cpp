// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/pc/machine.hpp"

#include <utility>

namespace zemvo {

// Keeps the PC's state in memory and lets time pass through delay alone. Each delay moves the
// clock, then calls the front end, which may hand scan bytes back through deliver_scan_byte; the
// handler reads them at port 60h. Port writes update the speaker and timer state, and a change in
// sounding is reported to the front end at once.
Machine::Machine(FrontEnd& front_end, BlockStore& store) : front_end_(front_end), store_(store) {}

void Machine::set_video_mode(std::uint8_t mode) {
    (void)mode;  // only mode 0, 40 x 25 colour text, is ever asked for
    for (CellOffset offset = 0; offset < page_bytes; offset += 2) {
        // Character 20h in the low byte, attribute 07h in the high byte.
        video_.set_cell(offset, 0x0720);
    }
    cursor_ = Cursor{};
    cursor_start_line_ = 6;
    cursor_end_line_ = 7;
}

void Machine::set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
    cursor_start_line_ = start_line;
    cursor_end_line_ = end_line;
}

void Machine::set_cursor_position(std::uint8_t row, std::uint8_t column) {
    cursor_ = Cursor{row, column};
}

void Machine::teletype(std::uint8_t character) {
    if (character == 0x08) {
        if (cursor_.column > 0) {
            --cursor_.column;
        }
        return;
    }
    if (cursor_.row < page_rows && cursor_.column < page_columns) {
        video_.set_char(cell_at(cursor_.row, cursor_.column), character);
    }
    if (++cursor_.column >= page_columns) {
        cursor_.column = 0;
        // On the last row the cursor returns to column 0 of the same row; the page does not
        // scroll.
        if (cursor_.row + 1 < page_rows) {
            ++cursor_.row;
        }
    }
}

std::uint16_t Machine::read_key() {
    while (queue_.empty()) {
        // The delay is what lets a key arrive: the front end delivers bytes during it and the
        // handler fills the queue. It is also the way out when the run stops, by RunStopped.
        delay(idle_look_units);
    }
    const std::uint16_t word = queue_.at(queue_.head);
    queue_.head = next_queue_slot(queue_.head);
    return word;
}

void Machine::install_key_handler(KeyHandler handler) {
    handler_ = std::move(handler);
    std::vector<std::uint8_t> early;
    // Taken out of the member first, so the loop walks a list that nothing else changes while the
    // handler runs.
    early.swap(early_bytes_);
    for (const std::uint8_t byte : early) {
        data_port_ = byte;
        handler_();
    }
}

void Machine::deliver_scan_byte(std::uint8_t byte) {
    if (delivery_tap_) {
        delivery_tap_(clock_, byte);
    }
    if (!handler_) {
        early_bytes_.push_back(byte);
        return;
    }
    data_port_ = byte;
    handler_();
}

void Machine::set_delivery_tap(std::function<void(std::uint64_t, std::uint8_t)> tap) {
    delivery_tap_ = std::move(tap);
}

std::uint8_t Machine::in(std::uint16_t port) const {
    switch (port) {
    case 0x60:
        return data_port_;
    case 0x61:
        return system_control_;
    default:
        return 0xFF;  // nothing answers there
    }
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case 0x61: {
        const bool was_sounding = speaker_sounding();
        system_control_ = value;
        // Both low bits must be set to sound, so going from 00h to 01h reports nothing, while 01h
        // to 03h counts one beep.
        if (speaker_sounding() != was_sounding) {
            if (speaker_sounding()) {
                ++beeps_started_;
            }
            front_end_.speaker_changed(*this, speaker_sounding());
        }
        break;
    }
    case 0x20:
        if (value == 0x20) {
            ++end_of_interrupts_;
        }
        break;
    case 0x43:
        // Channel 2, low byte then high byte: the next two writes to 42h are the divisor.
        if ((value & 0xC0U) == 0x80U) {
            timer_low_byte_next_ = true;
        }
        break;
    case 0x42:
        if (timer_low_byte_next_) {
            timer_divisor_ = static_cast<std::uint16_t>((timer_divisor_ & 0xFF00U) | value);
        } else {
            timer_divisor_ = static_cast<std::uint16_t>((timer_divisor_ & 0x00FFU) | value << 8);
        }
        // Low and high bytes alternate: 88h then 13h gives 1388h = 5000. A command for channel 2
        // on port 43h starts the pair afresh.
        timer_low_byte_next_ = !timer_low_byte_next_;
        break;
    default:
        break;
    }
}

void Machine::delay(std::uint32_t units) {
    clock_ += units;
    front_end_.clock_advanced(*this);
    // Tested after the front end has run, so a stop it requests during this advance takes effect
    // here.
    if (stop_requested_ || (stop_clock_ && clock_ >= *stop_clock_)) {
        throw RunStopped{};
    }
}

}  // namespace zemvo
