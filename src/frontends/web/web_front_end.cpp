// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/web/web_front_end.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "frontends/web/page_calls.hpp"
#include "machine/stores/hex.hpp"

namespace zemvo {

bool LocalStorageStore::read_block(Block& block) {
    std::array<char, 2 * sizeof(Block) + 1> text{};
    if (zemvo_page_storage_read(text.data(), static_cast<int>(text.size())) !=
        static_cast<int>(2 * block.size())) {
        return false;
    }
    return parse_hex(std::string_view(text.data(), 2 * block.size()), block);
}

bool LocalStorageStore::write_block(const Block& block) {
    std::string text;
    append_hex(text, block);
    return zemvo_page_storage_write(text.c_str()) != 0;
}

WebFrontEnd::WebFrontEnd(std::uint64_t unit_ns) : clock_(unit_ns), last_yield_(wall_clock::now()) {}

void WebFrontEnd::take(KeyEvent event) {
    events_.push_back(event);
    zemvo_page_wake();
}

void WebFrontEnd::catch_up(const Machine& machine) {
    const auto wait = clock_.settle(machine.clock());
    if (RealtimeClock::may_run_on_woken(wait) && wall_clock::now() - last_yield_ < max_busy) {
        return;
    }
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    // The page runs while the game sleeps here: it draws, and its key events queue up.
    zemvo_page_sleep(wait_ms > 0 ? static_cast<unsigned>(wait_ms) : 0U);
    last_yield_ = wall_clock::now();
}

void WebFrontEnd::clock_advanced(Machine& machine) {
    const auto stop_wanted = [this, &machine] {
        return quit_ || (stop_clock_ && machine.clock() >= *stop_clock_);
    };
    if (replay_ != nullptr) {
        events_.clear();  // no key of the keyboard ever reaches a replay's game
        replay_->clock_advanced(machine, stop_wanted);
        if (stop_wanted()) {
            machine.request_stop();
        }
        return;
    }
    catch_up(machine);

    const auto now = wall_clock::now();
    taking_.clear();
    taking_.swap(events_);
    bytes_.clear();
    for (const KeyEvent& event : taking_) {
        switch (event.action) {
        case KeyAction::press:
            typematic_.press(event.make, now, bytes_);
            break;
        case KeyAction::release:
            typematic_.release(event.make, bytes_);
            break;
        case KeyAction::release_all:
            typematic_.release_all(bytes_);
            break;
        }
    }
    typematic_.poll(now, bytes_);
    for (const std::uint8_t byte : bytes_) {
        machine.deliver_scan_byte(byte);
    }

    if (stop_wanted()) {
        machine.request_stop();
    }
}

void WebFrontEnd::speaker_changed(const Machine& machine, bool sounding) {
    if (replay_ != nullptr && !replay_->sound_on()) {
        return;  // paused, sought or sped up: no sound
    }
    // The page schedules the gate change on its audio clock at the machine's time, so each
    // beep lasts its 250 units whatever the page was doing when the game got there.
    const double machine_s =
        static_cast<double>(machine.clock()) * static_cast<double>(clock_.unit_ns()) * 1e-9;
    zemvo_page_speaker(machine_s, sounding ? 1 : 0, machine.tone_hz());
}

}  // namespace zemvo
