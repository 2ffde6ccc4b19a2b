// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording/state_hash.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "machine/pc/machine.hpp"
#include "screen/state_fields.hpp"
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

// The hash of the state's fields: their bytes in order, the names left out.
class StateHashFields {
public:
    template <typename T>
    void number(std::string_view /*name*/, T value) {
        hash_.number(value);
    }
    template <typename T, std::size_t N>
    void array(std::string_view /*name*/, const std::array<T, N>& values) {
        hash_.array(values);
    }
    void bytes(std::string_view /*name*/, const std::uint8_t* data, std::size_t size) {
        hash_.bytes(data, size);
    }
    // The queue's keys, oldest first, then how many there were: a queue of no keys and one
    // of keys hash apart however the keys fall.
    void queue(std::string_view /*name*/, const KeyQueue& queue) {
        std::uint8_t queued = 0;
        for (auto slot = queue.head; slot != queue.tail; slot = next_queue_slot(slot)) {
            hash_.number(queue.at(slot));
            ++queued;
        }
        hash_.number(queued);
    }
    void open(std::string_view /*name*/) {}
    void close() {}
    void open_list(std::string_view /*name*/) {}
    void close_list() {}
    std::uint64_t value() const { return hash_.value(); }

private:
    Fnv1a hash_;
};

}  // namespace

std::uint64_t state_hash(const World& world) {
    StateHashFields fields;
    visit_state(world, fields);
    return fields.value();
}

}  // namespace zemvo
