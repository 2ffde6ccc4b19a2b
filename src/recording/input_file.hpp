// SPDX-License-Identifier: GPL-2.0-or-later
// Input files: the scan bytes of a session, each at the clock it is delivered.
//
//   # a comment
//   block none            (or 1024 hex digits: the record the start-up read returns)
//   65600 39              (at clock 65600 the byte 39h: Space goes down)
//   70000 b9 48           (several bytes, delivered in order)
//   80000 press Up Left   (named keys: press, release or tap, which is both)
//
// A recording (format 1) is such a file with lines that old readers take for comments: a
// first line "# zemvo recording format 1", a header of "# NAME VALUE" lines (version,
// unit-us, started, front-end, settings) before the first key, a line "# check CLOCK HASH"
// every 2^20 units with the hash of the state at that clock (docs/recordings.md), and at the
// end "# end CLOCK" and a "# game ..." line for each player of each game. A file without the
// format line is a plain input file, and all its comments are comments.
//
// Files are read as a stream, a line at a time, so a recording of hours of play takes no
// more memory than a short one; comments are dropped as they are read (a whole-line comment
// is kept up to max_input_line_bytes, to be read as a recording's line), and what comes
// before a comment may be at most max_input_line_bytes long. "-" names standard input.
// Each file is opened once. A schedule that is checked first reads a plain file whole and
// then again from its start; a pipe, a FIFO or standard input, which cannot be read twice,
// has its lines kept in memory as they are checked (without their comments). A streamed
// schedule reads the file a single time, checking each line as it comes to it.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/pc/machine.hpp"

namespace zemvo {

// "FILE:LINE: what is wrong".
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A timed line: scan bytes to deliver, or in a recording a check of the state.
struct InputEntry {
    std::uint64_t time = 0;
    std::vector<std::uint8_t> bytes;  // empty for a check
    bool check = false;
    std::uint64_t hash = 0;  // a check's: the state's hash at `time`
    std::uint64_t line = 0;  // where the check stands, for messages
};

// The recording format this reader reads; a file of a later one is refused.
inline constexpr int recording_format = 1;
// How a recording's first line starts: its format number follows.
inline constexpr std::string_view recording_first_line_start = "# zemvo recording format ";
// A recording's check lines come every so many units.
inline constexpr std::uint64_t check_interval_units = std::uint64_t{1} << 20;

// A recording's header fields kept: zemvo writes half a dozen.
inline constexpr std::size_t max_header_fields = 32;

// What a recording's header and end say of it, as written (nothing of it is verified).
struct RecordingHeader {
    int format = 0;                                           // 0: a plain input file
    std::vector<std::pair<std::string, std::string>> fields;  // "unit-us", "25", ...
    std::optional<std::uint64_t> end_clock;                   // the "# end" line's
    const std::string* field(std::string_view name) const {
        for (const auto& [key, value] : fields) {
            if (key == name) {
                return &value;
            }
        }
        return nullptr;
    }
};

// What a `block` line said: absent, `none` (the read fails), or a block.
struct BlockDirective {
    bool present = false;
    std::optional<Block> block;
};

// Far more than any real line (a block line is 1030 characters), and little enough that a
// file of one endless line is refused at once, in constant memory.
inline constexpr std::size_t max_input_line_bytes = 4096;
// A streamed file's lines before its block line are kept, up to so many; a plain file with
// more is checked whole first and read again instead.
inline constexpr std::size_t max_read_ahead_entries = 4096;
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
    // The timed entries include a recording's checks (entry.check) when asked for; without,
    // they are read and left out.
    void take_checks(bool take) { take_checks_ = take; }
    const BlockDirective& directive() const { return directive_; }
    const RecordingHeader& header() const { return header_; }
    // The clock of the last timed line read so far.
    std::uint64_t last_time() const { return last_time_; }
    // The line read last, for messages of its reader's own.
    std::uint64_t line_number() const { return line_number_; }
    // Whether a key line (or a block line) has been read yet.
    bool keys_begun() const { return keys_begun_; }

private:
    [[noreturn]] void fail(const std::string& what) const;
    // The next line into line_, without its end and its comment; false at the end.
    bool read_line();
    bool parse_line(const std::string& line, InputEntry& entry);
    // A line that is all comment: in a recording, the format, a header field, a check, the
    // end. True for a check, in `entry`.
    bool parse_comment_line(std::string_view line, InputEntry& entry);
    void take_time(std::uint64_t time);

    std::istream& in_;
    std::string name_;
    std::uint64_t line_number_ = 0;
    std::uint64_t last_time_ = 0;
    BlockDirective directive_;
    RecordingHeader header_;
    bool keys_begun_ = false;
    bool take_checks_ = false;
    bool unterminated_ = false;  // the line read last has no line feed: the file ends in it
    std::string line_;
    std::string* kept_ = nullptr;
};

// Told of each check of a recording as the replay reaches its clock, before the bytes due
// at that clock are delivered. Returns false when the state is not the recorded one: the
// schedule then delivers nothing more.
class CheckListener {
public:
    virtual ~CheckListener() = default;
    virtual bool check_due(Machine& machine, const InputEntry& check) = 0;
};

// The timed entries of an input file, delivered as the machine's clock reaches them.
class InputSchedule {
public:
    enum class Reading {
        checked_first,  // every line checked before anything runs
        streamed,       // read once, each line checked as the replay comes to it
    };
    // Opens the file ("-": standard input) and reads its header and the lines before its
    // first key. Throws InputError on a file that cannot be read or a malformed line (with
    // checked_first, any line; streamed, those read so far).
    explicit InputSchedule(const std::string& path, Reading reading = Reading::checked_first);
    // A file held in memory, `text`, named `name` in messages; streamed. `text` must outlive
    // the schedule.
    InputSchedule(std::string_view text, std::string name);
    ~InputSchedule();
    InputSchedule(const InputSchedule&) = delete;
    InputSchedule& operator=(const InputSchedule&) = delete;

    // What the file's `block` line said.
    const BlockDirective& directive() const { return directive_; }
    // The recording's header (format 0 for a plain file); its end clock once read.
    const RecordingHeader& header() const { return reader_->header(); }
    // The checks go to `listener` (none: they are passed over).
    void set_check_listener(CheckListener* listener) { checks_ = listener; }
    // Passes every byte due by the machine's clock to the machine, in order, and every
    // check due to the listener. A streamed schedule that meets a malformed line asks the
    // machine to stop; error() then says what was wrong.
    void deliver_due(Machine& machine);
    bool finished() const { return !pending_; }
    // A streamed schedule's malformed line, "FILE:LINE: what is wrong".
    const std::optional<std::string>& error() const { return error_; }
    // The clock of the last timed line read so far (all of them, once finished).
    std::uint64_t last_time() const { return reader_->last_time(); }
    // Whether a key line or a block line has been read so far.
    bool keys_begun() const { return reader_->keys_begun(); }
    // The next entry not yet delivered, taken out of the schedule; false when none is left.
    bool take(InputEntry& entry);

private:
    void start(Reading reading, bool plain, const std::string& shown_name);
    // Reads the input again from its start (a plain file or a text in memory).
    void rewind(const std::string& shown_name);
    void fetch();

    std::string name_;
    std::string_view text_;  // a text in memory: read again in place
    int fd_ = -1;
    std::unique_ptr<std::streambuf> buffer_;
    std::string kept_;  // the lines of an input that cannot be read twice
    std::unique_ptr<std::istream> in_;
    std::unique_ptr<InputReader> reader_;
    BlockDirective directive_;
    InputEntry entry_;
    bool pending_ = false;
    bool streamed_ = false;
    std::deque<InputEntry> ahead_;  // read before the block line, to be delivered
    CheckListener* checks_ = nullptr;
    std::optional<std::string> error_;
};

// Writes a session's input as a recording, as it is delivered.
class InputRecorder {
public:
    // Creates the file. Throws std::runtime_error when it cannot be created.
    explicit InputRecorder(const std::string& path);
    // The format line, the header's "NAME VALUE" fields and the block line, before any key.
    void begin(const std::vector<std::pair<std::string, std::string>>& header,
               const std::optional<Block>& block);
    // Each byte reaches the file at once, so a recording is whole up to the moment a session
    // ends, however it ends, and a full disk is known at the first key it refuses.
    void record(std::uint64_t clock, std::uint8_t byte);
    // A check line: the state's hash at `clock`, taken before the bytes of that clock.
    void check(std::uint64_t clock, std::uint64_t hash);
    // A comment line of its own ("end 1234", "game 1 player 1 score 500").
    void comment(const std::string& text);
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
