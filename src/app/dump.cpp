// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/dump.hpp"

#include <array>
#include <string_view>
#include <type_traits>

#include "app/state_fields.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/hex.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

// Builds the JSON text of a World in one string, with no spaces and one line end at its end.
// dump_json opens the outer object, visit_state hands the state's fields to DumpFields, and
// DumpFields writes them as keys and values on the one Json it holds. Commas hang on a single
// flag, fresh_, true where the next item directly follows an opening bracket or a key. The caller
// pairs each open with its close.
class Json {
public:
    void key(std::string_view name) {
        separate();
        out_ += '"';
        out_ += name;
        out_ += "\":";
        // The value after a key takes no comma: key and number give "x":5, and the next key then
        // starts with one.
        fresh_ = true;
    }
    // A bool counts as unsigned here, so it is written as 1 or 0.
    template <typename T>
    void number(T value) {
        separate();
        if constexpr (std::is_signed_v<T>) {
            out_ += std::to_string(static_cast<long long>(value));
        } else {
            out_ += std::to_string(static_cast<unsigned long long>(value));
        }
    }
    template <typename T, std::size_t N>
    void array(const std::array<T, N>& values) {
        open('[');
        for (const T& v : values) {
            number(v);
        }
        close(']');
    }
    void hex(const std::uint8_t* bytes, std::size_t size) {
        separate();
        out_ += '"';
        append_hex(out_, std::span(bytes, size));
        out_ += '"';
    }
    void open(char bracket) {
        separate();
        out_ += bracket;
        fresh_ = true;
    }
    void close(char bracket) {
        out_ += bracket;
        // Even an empty list is an item: what follows [] needs a comma.
        fresh_ = false;
    }
    // Takes the string out of the object, so it can be called only on one that is done with.
    std::string text() && { return std::move(out_) + "\n"; }

private:
    void separate() {
        if (!fresh_) {
            out_ += ',';
        }
        fresh_ = false;
    }
    std::string out_;
    bool fresh_ = true;
};

// The dump's JSON of the state's fields, under their names.
class DumpFields {
public:
    template <typename T>
    void number(std::string_view name, T value) {
        json_.key(name);
        json_.number(value);
    }
    template <typename T, std::size_t N>
    void array(std::string_view name, const std::array<T, N>& values) {
        // An array with no name is an item of a list, where JSON allows no key.
        if (!name.empty()) {
            json_.key(name);
        }
        json_.array(values);
    }
    void bytes(std::string_view name, const std::uint8_t* data, std::size_t size) {
        json_.key(name);
        json_.hex(data, size);
    }
    void queue(std::string_view name, const KeyQueue& queue) {
        json_.key(name);
        json_.open('[');
        // Equal head and tail mean an empty queue, written as [].
        for (auto slot = queue.head; slot != queue.tail; slot = next_queue_slot(slot)) {
            json_.number(queue.at(slot));
        }
        json_.close(']');
    }
    void open(std::string_view name) {
        json_.key(name);
        json_.open('{');
    }
    void close() { json_.close('}'); }
    void open_list(std::string_view name) {
        json_.key(name);
        json_.open('[');
    }
    void close_list() { json_.close(']'); }
    Json& json() { return json_; }

private:
    Json json_;
};

}  // namespace

std::string dump_json(const World& world) {
    DumpFields fields;
    fields.json().open('{');
    visit_state(world, fields);
    fields.json().close('}');
    return std::move(fields.json()).text();
}

}  // namespace zemvo
