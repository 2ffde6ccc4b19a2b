// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording/state_hash.hpp"

#include <array>
#include <cstddef>
#include <type_traits>

#include "machine/pc/machine.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

class Fnv1a {
public:
    void byte(std::uint8_t b) {
        hash_ ^= b;
        hash_ *= prime;
    }
    void bytes(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            byte(data[i]);
        }
    }
    // A number at its own width, least significant byte first, whatever the machine.
    template <typename T>
    void number(T value) {
        static_assert(std::is_integral_v<T>);
        using U = std::make_unsigned_t<T>;
        auto u = static_cast<U>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            byte(static_cast<std::uint8_t>(u & 0xFFU));
            if constexpr (sizeof(T) > 1) {
                u = static_cast<U>(u >> 8);
            }
        }
    }
    template <typename T, std::size_t N>
    void array(const std::array<T, N>& values) {
        for (const T& v : values) {
            number(v);
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    static constexpr std::uint64_t prime = 0x100000001B3ULL;
    std::uint64_t hash_ = 0xCBF29CE484222325ULL;  // the offset basis
};

}  // namespace

std::uint64_t state_hash(const World& world) {
    const Machine& machine = world.machine;
    const WorldState& s = world.state;
    Fnv1a h;
    h.number(machine.clock());
    h.bytes(world.page.bytes().data(), world.page.bytes().size());
    h.number(machine.cursor_position().row);
    h.number(machine.cursor_position().column);
    h.number(machine.beeps_started());
    // The queue's keys, oldest first, then how many there were: a queue of no keys and one
    // of keys hash apart however the keys fall.
    const KeyQueue& queue = machine.key_queue();
    std::uint8_t queued = 0;
    for (auto slot = queue.head; slot != queue.tail; slot = next_queue_slot(slot)) {
        h.number(queue.at(slot));
        ++queued;
    }
    h.number(queued);

    h.array(s.curtain_depth);
    h.array(s.held_keys);
    h.number(s.score);
    h.number(s.high_score);
    h.number(s.mould_count);
    h.number(s.auto_fire);
    h.number(s.rng_state);
    h.array(WorldState::direction_deltas);
    h.array(WorldState::facing_glyphs);
    h.array(s.spark_positions);
    h.number(s.heart_pos);
    h.number(s.player_pos);
    h.number(s.club_pos);
    h.number(s.shot_pos);
    h.number(s.smiley_pos);
    h.number(s.club_step);
    h.number(s.shot_step);
    h.number(s.facing);
    h.array(WorldState::status_template);
    h.number(s.lives);
    h.number(s.bonus_threshold);
    h.number(s.heart_active);
    h.number(s.smiley_active);
    h.number(s.player_dead);
    h.array(s.number_text);
    h.array(WorldState::powers_of_ten);
    h.array(s.hs_scores);
    for (const auto& name : s.hs_names) {
        h.array(name);
    }
    h.number(s.current_player);
    h.number(s.last_player);
    h.array(s.saved_scores);
    h.array(s.saved_thresholds);
    h.array(s.saved_lives);
    h.array(s.record_block);
    return h.value();
}

}  // namespace zemvo
