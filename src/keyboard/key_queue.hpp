// SPDX-License-Identifier: GPL-2.0-or-later
// The key queue: a ring of 16 key-word slots that holds at most 15 keys, one slot always
// free. Slot positions keep the PC keyboard buffer's addresses (001Eh to 003Ch) so that the
// ring arithmetic is the original's.
#pragma once

#include <array>
#include <cstdint>

namespace zemvo {

inline constexpr std::uint16_t first_queue_slot = 0x1E;
inline constexpr std::uint16_t queue_end = 0x3E;

// The slot after `slot`: two bytes on, 003Eh wrapping round to 001Eh.
inline constexpr std::uint16_t next_queue_slot(std::uint16_t slot) {
    const auto next = static_cast<std::uint16_t>(slot + 2);
    return next == queue_end ? first_queue_slot : next;
}

struct KeyQueue {
    std::uint16_t head = first_queue_slot;  // oldest key; moved only by the key services
    std::uint16_t tail = first_queue_slot;  // next free slot; moved only by the handler
    std::array<std::uint16_t, 16> slots{};

    bool empty() const { return head == tail; }
    std::uint16_t& at(std::uint16_t slot) { return slots[((slot - first_queue_slot) / 2U) & 15U]; }
    std::uint16_t at(std::uint16_t slot) const {
        return slots[((slot - first_queue_slot) / 2U) & 15U];
    }
};

}  // namespace zemvo
