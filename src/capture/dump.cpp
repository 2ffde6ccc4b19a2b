// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/dump.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/pc/machine.hpp"
#include "machine/stores/hex.hpp"
#include "screen/state_fields.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

using Json = nlohmann::ordered_json;

// The dump's JSON of the state's fields, under their names and in their one order (the order
// kept dumps are compared in: ordered_json keeps it). Every value is a fixed-width integer
// (never a bool), so each is written as a number.
class DumpFields {
public:
    DumpFields() { open_value({}, Json::object()); }

    template <typename T>
    void number(std::string_view name, T value) {
        put(name, value);
    }
    template <typename T, std::size_t N>
    void array(std::string_view name, const std::array<T, N>& values) {
        put(name, values);
    }
    void bytes(std::string_view name, const std::uint8_t* data, std::size_t size) {
        std::string text;
        append_hex(text, std::span(data, size));
        put(name, std::move(text));
    }
    void queue(std::string_view name, const KeyQueue& keys) {
        Json bytes = Json::array();
        for (auto slot = keys.head; slot != keys.tail; slot = next_queue_slot(slot)) {
            bytes.push_back(keys.at(slot));
        }
        put(name, std::move(bytes));
    }
    void open(std::string_view name) { open_value(name, Json::object()); }
    void close() { close_value(); }
    void open_list(std::string_view name) { open_value(name, Json::array()); }
    void close_list() { close_value(); }

    std::string text() && { return open_.back().second.dump() + "\n"; }

private:
    void put(std::string_view name, Json value) {
        Json& here = open_.back().second;
        if (here.is_array()) {
            here.push_back(std::move(value));
        } else {
            here[std::string(name)] = std::move(value);
        }
    }
    void open_value(std::string_view name, Json value) {
        open_.emplace_back(std::string(name), std::move(value));
    }
    void close_value() {
        auto [name, value] = std::move(open_.back());
        open_.pop_back();
        put(name, std::move(value));
    }

    // The groups being filled, outermost first, each under the name it goes in by.
    std::vector<std::pair<std::string, Json>> open_;
};

}  // namespace

std::string dump_json(const World& world) {
    DumpFields fields;
    visit_state(world, fields);
    return std::move(fields).text();
}

}  // namespace zemvo
