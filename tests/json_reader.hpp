// SPDX-License-Identifier: GPL-2.0-or-later
// JSON read through nlohmann-json into values a test compares field by field, in the order
// they were written. Strict as a dump is: numbers are integers, and anything else throws.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zemvo::testing {

// Turns JSON text into a tree of plain values that own their contents, so nothing refers back to
// the parsed document. The reader parses the text and then copies it node by node, recursing into
// objects and arrays. The kind tells which member was filled; the others keep their defaults.
// Lookups check the kind and throw rather than return a default, so chained lookups stop at the
// first wrong step.
struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;
    // The map sorts its keys, so the written order is kept here: {"b":1,"a":2} gives b, a.
    std::vector<std::string> field_order;

    // A field holding null counts as present; a value that is not an object has no fields, so this
    // gives false.
    bool has(const std::string& name) const { return fields.count(name) != 0; }
    const JsonValue& operator[](const std::string& name) const {
        const auto found = fields.find(name);
        if (kind != Kind::object || found == fields.end()) {
            throw std::runtime_error("no field \"" + name + "\"");
        }
        return found->second;
    }
    const JsonValue& operator[](std::size_t index) const {
        if (kind != Kind::array || index >= items.size()) {
            throw std::runtime_error("no item " + std::to_string(index));
        }
        return items[index];
    }
    // Checks the items, not the kind, so anything but an array yields an empty list instead of
    // throwing.
    std::vector<std::int64_t> numbers() const {
        std::vector<std::int64_t> out;
        for (const JsonValue& item : items) {
            if (item.kind != Kind::number) {
                throw std::runtime_error("not a number in the array");
            }
            out.push_back(item.number);
        }
        return out;
    }
};

class JsonReader {
public:
    static JsonValue parse(std::string_view text) {
        try {
            return from(nlohmann::ordered_json::parse(text));
        } catch (const nlohmann::json::exception& error) {
            throw std::runtime_error(std::string("JSON: ") + error.what());
        }
    }

private:
    // The ordered type matters, since items() must yield names as written.
    static JsonValue from(const nlohmann::ordered_json& json) {
        JsonValue v;
        if (json.is_object()) {
            v.kind = JsonValue::Kind::object;
            for (const auto& [name, item] : json.items()) {
                v.fields.emplace(name, from(item));
                v.field_order.push_back(name);
            }
        } else if (json.is_array()) {
            v.kind = JsonValue::Kind::array;
            for (const auto& item : json) {
                v.items.push_back(from(item));
            }
        } else if (json.is_string()) {
            v.kind = JsonValue::Kind::string;
            v.text = json.get<std::string>();
        } else if (json.is_boolean()) {
            v.kind = JsonValue::Kind::boolean;
            v.boolean = json.get<bool>();
        } else if (json.is_number_integer() &&
                   (!json.is_number_unsigned() ||
                    json.get<std::uint64_t>() <=
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            // Non-negative integers are parsed as unsigned, hence the range check:
            // 9223372036854775807 is accepted, 9223372036854775808 falls through and throws.
            v.kind = JsonValue::Kind::number;
            v.number = json.get<std::int64_t>();
        } else if (!json.is_null()) {
            // Fractions such as 1.0 end here too, while null passes with the default kind.
            throw std::runtime_error("JSON: not an integer: " + json.dump());
        }
        return v;
    }
};

}  // namespace zemvo::testing
