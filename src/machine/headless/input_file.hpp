// SPDX-License-Identifier: GPL-2.0-or-later
// Input files: the scan bytes of a session, each at the clock it is delivered.
//
//   # a comment
//   block none            (or 1024 hex digits: the record the start-up read returns)
//   65600 39              (at clock 65600 the byte 39h: Space goes down)
//   70000 b9 48           (several bytes, delivered in order)
//   80000 press Up Left   (named keys: press, release or tap, which is both)
//
// Files are read as a stream, a line at a time, so a recording of hours of play takes no
// more memory than a short one.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/pc/machine.hpp"

namespace zemvo {

// "FILE:LINE: what is wrong".
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct InputEntry {
    std::uint64_t time = 0;
    std::vector<std::uint8_t> bytes;
};

// What a `block` line said: absent, `none` (the read fails), or a block.
struct BlockDirective {
    bool present = false;
    std::optional<Block> block;
};

class InputReader {
public:
    InputReader(std::istream& in, std::string name);
    // The next timed entry; false at the end of the file. A malformed line throws
    // InputError. A `block` line is taken in on the way (see directive()).
    bool next(InputEntry& entry);
    const BlockDirective& directive() const { return directive_; }

private:
    [[noreturn]] void fail(const std::string& what) const;
    // The next line into line_, without its end and its comment; false at the end.
    bool read_line();
    bool parse_line(const std::string& line, InputEntry& entry);

    std::istream& in_;
    std::string name_;
    std::uint64_t line_number_ = 0;
    std::uint64_t last_time_ = 0;
    BlockDirective directive_;
    std::string line_;
};

// Reads a whole input file once, checking every line, and returns its block directive.
// Throws InputError on a malformed line or a file that cannot be read.
BlockDirective check_input_file(const std::string& path);

// The timed entries of an input file, delivered as the machine's clock reaches them.
class InputSchedule {
public:
    explicit InputSchedule(const std::string& path);
    // Passes every byte due by the machine's clock to the machine, in order.
    void deliver_due(Machine& machine);
    bool finished() const { return !pending_; }

private:
    void fetch();

    std::ifstream file_;
    InputReader reader_;
    InputEntry entry_;
    bool pending_ = false;
};

// Writes a session's input in the same format, as it is delivered.
class InputRecorder {
public:
    // Throws std::runtime_error when the file cannot be created.
    InputRecorder(const std::string& path, const std::optional<Block>& block);
    void record(std::uint64_t clock, std::uint8_t byte);
    void flush();

private:
    std::ofstream file_;
    std::optional<std::uint64_t> line_time_;
};

}  // namespace zemvo
