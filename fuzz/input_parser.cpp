// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: the input-file reader on any bytes. It must accept the file or stop at a
// "FILE:LINE: what" error, never crash or hang, and hold no more memory than the file's size
// calls for. What it accepts, written out again as plain timed bytes, must read back the
// same.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>

#include "harness.hpp"
#include "recording/input_file.hpp"

namespace {

using namespace zemvo;

// The fuzzer's bytes as a stream, without a copy.
class BytesSource final : public std::streambuf {
public:
    BytesSource(const std::uint8_t* data, std::size_t size) {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }
};

constexpr const char* file_name = "fuzz.txt";

bool is_line_error(const std::string& message) {
    const std::size_t prefix = std::strlen(file_name);
    if (message.compare(0, prefix, file_name) != 0 || message.size() <= prefix + 1 ||
        message[prefix] != ':') {
        return false;
    }
    std::size_t at = prefix + 1;
    const std::size_t digits_start = at;
    while (at < message.size() && message[at] >= '0' && message[at] <= '9') {
        ++at;
    }
    return at > digits_start && message.compare(at, 2, ": ") == 0 && message.size() > at + 2;
}

void write_hex(std::string& out, std::uint8_t byte) {
    static constexpr char digits[] = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string again;  // the accepted entries written out again, never longer than this
    again.reserve(4 * size + 64);
    const std::size_t again_reserved = again.capacity();
    BytesSource source(data, size);
    std::istream in(&source);
    InputReader reader(in, file_name);
    InputEntry entry;
    std::uint64_t entries = 0;
    std::uint64_t last_clock = 0;
    const std::size_t held_before = __sanitizer_get_current_allocated_bytes();
    try {
        while (reader.next(entry)) {
            if (entry.bytes.empty()) {
                fuzz::fault("an entry without bytes was accepted");
            }
            if (entry.time < last_clock) {
                fuzz::fault("an entry earlier than the one before was accepted");
            }
            last_clock = entry.time;
            ++entries;
            // The line and its bytes are all the reader may hold: a few times the input at
            // most, whatever its shape.
            const std::size_t held =
                __sanitizer_get_current_allocated_bytes() - (again.capacity() - again_reserved);
            if (held > held_before + 4 * size + 4096) {
                fuzz::fault("the reader holds more memory than the file's size calls for");
            }
            again += std::to_string(entry.time);
            for (const std::uint8_t byte : entry.bytes) {
                again += ' ';
                write_hex(again, byte);
            }
            again += '\n';
        }
    } catch (const InputError& error) {
        if (!is_line_error(error.what())) {
            fuzz::fault("an input error that does not name the file and the line");
        }
        return 0;
    }

    // Accepted: the same entries and the same record, read back from plain timed bytes.
    std::string text;
    const BlockDirective& directive = reader.directive();
    if (directive.present) {
        text += "block ";
        if (!directive.block) {
            text += "none";
        } else {
            for (const std::uint8_t byte : *directive.block) {
                write_hex(text, byte);
            }
        }
        text += '\n';
    }
    text += again;
    BytesSource copy(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::istream copy_in(&copy);
    InputReader copy_reader(copy_in, file_name);
    std::string read_back;
    std::uint64_t copy_entries = 0;
    try {
        while (copy_reader.next(entry)) {
            ++copy_entries;
            read_back += std::to_string(entry.time);
            for (const std::uint8_t byte : entry.bytes) {
                read_back += ' ';
                write_hex(read_back, byte);
            }
            read_back += '\n';
        }
    } catch (const InputError&) {
        fuzz::fault("what was accepted does not read back");
    }
    if (copy_entries != entries || read_back != again ||
        copy_reader.directive().present != directive.present ||
        copy_reader.directive().block != directive.block) {
        fuzz::fault("what was accepted reads back differently");
    }
    return 0;
}
