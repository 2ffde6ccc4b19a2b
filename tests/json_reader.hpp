// SPDX-License-Identifier: GPL-2.0-or-later
// A small strict JSON reader for checking dumps: objects, arrays, strings without escapes
// beyond the simple ones, integers, true, false and null. Anything else throws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zemvo::testing {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;
    std::vector<std::string> field_order;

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
        JsonReader reader(text);
        JsonValue value = reader.value();
        reader.blanks();
        if (reader.at_ != text.size()) {
            throw std::runtime_error("text after the JSON value");
        }
        return value;
    }

private:
    explicit JsonReader(std::string_view text) : text_(text) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON at " + std::to_string(at_) + ": " + what);
    }
    void blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    char peek() {
        blanks();
        if (at_ >= text_.size()) {
            fail("unexpected end");
        }
        return text_[at_];
    }
    void expect(char c) {
        if (peek() != c) {
            fail(std::string("expected '") + c + "'");
        }
        ++at_;
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) == w) {
            at_ += w.size();
            return true;
        }
        return false;
    }
    std::string string() {
        expect('"');
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                if (at_ >= text_.size()) {
                    fail("unfinished escape");
                }
                const char e = text_[at_++];
                switch (e) {
                case '"':
                    c = '"';
                    break;
                case '\\':
                    c = '\\';
                    break;
                case '/':
                    c = '/';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                default:
                    fail("escape not handled here");
                }
            } else if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in a string");
            }
            out += c;
        }
        expect('"');
        return out;
    }
    JsonValue value() {
        JsonValue v;
        const char c = peek();
        if (c == '{') {
            ++at_;
            v.kind = JsonValue::Kind::object;
            if (peek() == '}') {
                ++at_;
                return v;
            }
            for (;;) {
                std::string name = string();
                expect(':');
                if (v.fields.count(name) != 0) {
                    fail("field \"" + name + "\" twice");
                }
                v.field_order.push_back(name);
                v.fields.emplace(name, value());
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            ++at_;
            v.kind = JsonValue::Kind::array;
            if (peek() == ']') {
                ++at_;
                return v;
            }
            for (;;) {
                v.items.push_back(value());
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::string;
            v.text = string();
            return v;
        }
        if (word("true")) {
            v.kind = JsonValue::Kind::boolean;
            v.boolean = true;
            return v;
        }
        if (word("false")) {
            v.kind = JsonValue::Kind::boolean;
            return v;
        }
        if (word("null")) {
            return v;
        }
        // Integers only: the dump has no fractions.
        v.kind = JsonValue::Kind::number;
        const bool negative = c == '-';
        if (negative) {
            ++at_;
        }
        if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') {
            fail("not a JSON value");
        }
        if (text_[at_] == '0' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' &&
            text_[at_ + 1] <= '9') {
            fail("leading zero");
        }
        std::int64_t n = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            n = n * 10 + (text_[at_++] - '0');
        }
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
            fail("a fraction where integers are expected");
        }
        v.number = negative ? -n : n;
        return v;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace zemvo::testing
