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
// more memory than a short one; comments are dropped as they are read, and what comes
// before a comment may be at most max_input_line_bytes long. "-" names
// standard input. Each file is opened once: a plain file is checked whole and then read
// again from its start; a pipe, a FIFO or standard input, which cannot be read twice, has
// its lines kept in memory as they are checked (without their comments).
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <streambuf>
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

// Far more than any real line (a block line is 1030 characters), and little enough that a
// file of one endless line is refused at once, in constant memory.
inline constexpr std::size_t max_input_line_bytes = 4096;
// What a pipe may bring, kept in memory to be read again: hours of play are a few MiB.
inline constexpr std::size_t max_kept_input_bytes = 256U << 20;

class InputReader {
public:
    // `name` names the file in messages.
    InputReader(std::istream& in, std::string name);
    // Each line read (comment dropped) is appended to `lines`, for a reader of the same input
    // later. A file that brings more than max_kept_input_bytes that way is refused.
    void keep_lines(std::string* lines) { kept_ = lines; }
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
    std::string* kept_ = nullptr;
};

// The timed entries of an input file, delivered as the machine's clock reaches them.
class InputSchedule {
public:
    // Opens the file ("-": standard input) and checks every line before anything runs.
    // Throws InputError on a file that cannot be read or a malformed line.
    explicit InputSchedule(const std::string& path);
    ~InputSchedule();
    InputSchedule(const InputSchedule&) = delete;
    InputSchedule& operator=(const InputSchedule&) = delete;

    // What the file's `block` line said.
    const BlockDirective& directive() const { return directive_; }
    // Passes every byte due by the machine's clock to the machine, in order.
    void deliver_due(Machine& machine);
    bool finished() const { return !pending_; }
    // The next entry not yet delivered, taken out of the schedule; false when none is left.
    bool take(InputEntry& entry);

private:
    void fetch();

    std::string name_;
    int fd_ = -1;
    std::unique_ptr<std::streambuf> buffer_;
    std::string kept_;  // the lines of an input that cannot be read twice
    std::unique_ptr<std::istream> in_;
    std::unique_ptr<InputReader> reader_;
    BlockDirective directive_;
    InputEntry entry_;
    bool pending_ = false;
};

// Checks a whole input file as InputSchedule does and returns its block directive.
BlockDirective check_input_file(const std::string& path);

// Writes a session's input in the same format, as it is delivered.
class InputRecorder {
public:
    // Throws std::runtime_error when the file cannot be created.
    InputRecorder(const std::string& path, const std::optional<Block>& block);
    // Each byte reaches the file at once, so a recording is whole up to the moment a session
    // ends, however it ends, and a full disk is known at the first key it refuses.
    void record(std::uint64_t clock, std::uint8_t byte);
    void flush();
    // Some of the recording could not be written (a full disk, a broken device); what the
    // system said of it then.
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

private:
    void written();

    std::ofstream file_;
    std::optional<std::uint64_t> line_time_;
    std::string failure_;
};

}  // namespace zemvo
