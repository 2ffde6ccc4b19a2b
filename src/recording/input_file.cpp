// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "machine/pc/scan_codes.hpp"
#include "machine/pc/shown_text.hpp"
#include "machine/stores/hex.hpp"

namespace zemvo {

namespace {

constexpr std::string_view blanks = " \t\r";

std::string_view next_token(std::string_view& rest) {
    const auto start = rest.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(blanks);
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return token;
}

std::optional<std::uint8_t> hex_byte(std::string_view token) {
    std::uint8_t byte = 0;
    if (!parse_hex(token, std::span(&byte, 1))) {
        return std::nullopt;
    }
    return byte;
}

std::string quoted(std::string_view text) {
    constexpr std::size_t shown = 40;
    std::string out = "\"";
    for (const char c : text.substr(0, shown)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7F) ? c : '?';
    }
    if (text.size() > shown) {
        out += "...";
    }
    return out + "\"";
}

}  // namespace

InputReader::InputReader(std::istream& in, std::string name) : in_(in), name_(std::move(name)) {}

void InputReader::fail(const std::string& what) const {
    const std::string where = name_ + ":" + std::to_string(line_number_) + ": ";
    if (unterminated_) {
        throw InputError(where + "the file ends in the middle of this line, cut short: " + what);
    }
    throw InputError(where + what);
}

bool InputReader::read_line() {
    line_.clear();
    std::streambuf* const buffer = in_.rdbuf();
    if (buffer == nullptr) {
        return false;
    }
    std::size_t length = 0;
    bool in_comment = false;
    bool whole_comment = false;
    bool after_return = false;
    try {
        for (;;) {
            const int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                if (length == 0) {
                    return false;
                }
                // Every line a recorder writes ends in a line feed: one that does not was
                // cut off where the file ends.
                unterminated_ = true;
                break;
            }
            if (length == 0) {
                ++line_number_;
                whole_comment = c == '#';
            }
            if (c == '\n') {
                break;
            }
            // A carriage return is taken as a blank before a line feed (a file saved with
            // the other system's line ends), but alone it ends no line, and a file of such
            // lines would be read as one.
            if (after_return) {
                fail(
                    "a carriage return ends a line without a line feed: each line must end "
                    "in a line feed");
            }
            after_return = c == '\r';
            if (line_number_ == 1 && length == 0 && c == 0xEF) {
                fail(
                    "the file begins with a UTF-8 byte-order mark: an input file is plain "
                    "text without one");
            }
            if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) {
                fail("a control character (byte " + std::to_string(c) + "): not a text file");
            }
            ++length;
            // A comment is dropped as it is read: however long, it takes no memory. The rest
            // of a line is kept to be parsed, so it has a bound; so is a line that is all
            // comment, which may be a recording's own line, and is cut at the bound.
            in_comment = in_comment || c == '#';
            if (!in_comment) {
                if (line_.size() == max_input_line_bytes) {
                    fail("line too long (more than " + std::to_string(max_input_line_bytes) +
                         " bytes before any comment)");
                }
                line_.push_back(static_cast<char>(c));
            } else if (whole_comment && line_.size() < max_input_line_bytes) {
                line_.push_back(static_cast<char>(c));
            }
        }
    } catch (const InputError&) {
        throw;
    } catch (const std::exception&) {
        fail("cannot read the file");  // the disk failing under us
    }
    return true;
}

bool InputReader::next(InputEntry& entry) {
    while (read_line()) {
        if (unterminated_ && header_.format > 0) {
            unterminated_ = false;
            fail("the recording ends in the middle of this line: it was cut short");
        }
        if (kept_ != nullptr) {
            // Blank lines are kept too, so that the lines read again have the numbers they
            // have in the file, and a check that fails later names its own line.
            if (kept_->size() + line_.size() + 1 > max_kept_input_bytes) {
                fail("more than " + std::to_string(max_kept_input_bytes >> 20) +
                     " MiB of lines from a pipe, a FIFO or standard input, which are kept in "
                     "memory to be read again");
            }
            kept_->append(line_).push_back('\n');
        }
        if (parse_line(line_, entry)) {
            return true;
        }
    }
    return false;
}

void InputReader::take_time(std::uint64_t time) {
    if (time < last_time_) {
        fail("time " + std::to_string(time) + " is lower than the time before it, " +
             std::to_string(last_time_));
    }
    if (header_.end_clock) {
        fail("a timed line after the end line");
    }
    last_time_ = time;
}

namespace {

std::optional<std::uint64_t> decimal(std::string_view token) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (token.empty() || error != std::errc{} || end != token.data() + token.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool InputReader::parse_comment_line(std::string_view line, InputEntry& entry) {
    line.remove_prefix(1);  // the '#'
    std::string_view rest = line;
    const std::string_view first = next_token(rest);
    if (line_number_ == 1 && first == "zemvo" && next_token(rest) == "recording" &&
        next_token(rest) == "format") {
        const std::string_view number = next_token(rest);
        const auto format = decimal(number);
        if (!format || *format == 0 || !next_token(rest).empty()) {
            fail("a format line wants one number, not " + quoted(number));
        }
        if (*format > static_cast<std::uint64_t>(recording_format)) {
            fail("a recording of format " + std::string(number) +
                 ", newer than this zemvo reads (" + std::to_string(recording_format) +
                 "): a later zemvo replays it");
        }
        header_.format = static_cast<int>(*format);
        return false;
    }
    if (header_.format == 0) {
        return false;  // a plain file's comment
    }
    if (first == "check") {
        const std::string_view clock_text = next_token(rest);
        const std::string_view hash_text = next_token(rest);
        const auto clock = decimal(clock_text);
        std::array<std::uint8_t, 8> hash{};
        if (!clock || !parse_hex(hash_text, hash) || !next_token(rest).empty()) {
            fail("a check line wants a clock and 16 hex digits");
        }
        take_time(*clock);
        entry.time = *clock;
        entry.bytes.clear();
        entry.check = true;
        entry.hash = 0;
        for (const std::uint8_t byte : hash) {
            entry.hash = entry.hash << 8 | byte;
        }
        entry.line = line_number_;
        return take_checks_;
    }
    if (first == "end") {
        const std::string_view clock_text = next_token(rest);
        const auto clock = decimal(clock_text);
        if (!clock || !next_token(rest).empty()) {
            fail("an end line wants one clock, not " + quoted(clock_text));
        }
        take_time(*clock);
        header_.end_clock = clock;
        return false;
    }
    if (!keys_begun_ && !first.empty() && first != "game" &&
        header_.fields.size() < max_header_fields && header_.field(first) == nullptr) {
        // A header field: its name, then the rest of the line as written. The first of a
        // name is the one read; and a header of endless comment lines keeps no more than
        // the fields of a real one and some, not memory for each line.
        const auto start = rest.find_first_not_of(blanks);
        std::string_view value = start == std::string_view::npos ? "" : rest.substr(start);
        value = value.substr(0, value.find_last_not_of(blanks) + 1);
        header_.fields.emplace_back(first, value);
    }
    return false;  // a game's claimed result, or a comment: only the replay says
}

bool InputReader::parse_line(const std::string& line, InputEntry& entry) {
    std::string_view rest(line);
    if (!rest.empty() && rest.front() == '#') {
        return parse_comment_line(rest, entry);
    }
    rest = rest.substr(0, rest.find('#'));
    const std::string_view first = next_token(rest);
    if (first.empty()) {
        return false;
    }

    keys_begun_ = true;
    if (first == "block") {
        if (directive_.present) {
            fail("a second block line");
        }
        const std::string_view argument = next_token(rest);
        if (!next_token(rest).empty()) {
            fail("block takes one argument: none or 1024 hex digits");
        }
        directive_.present = true;
        if (argument == "none") {
            return false;
        }
        Block block{};
        if (!parse_hex(argument, block)) {
            fail("block wants none or 1024 hex digits, not " + quoted(argument));
        }
        directive_.block = block;
        return false;
    }

    std::uint64_t time = 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), time);
    if (error == std::errc::result_out_of_range) {
        fail("time out of range: " + quoted(first));
    }
    if (error != std::errc{} || end != first.data() + first.size()) {
        fail("not a time (a decimal clock count): " + quoted(first));
    }
    take_time(time);
    entry.time = time;
    entry.bytes.clear();
    entry.check = false;

    std::string_view token = next_token(rest);
    if (token == "press" || token == "release" || token == "tap") {
        const std::string_view action = token;
        while (!(token = next_token(rest)).empty()) {
            const auto make = scan::code_named(token);
            if (!make) {
                fail("no key is named " + quoted(token));
            }
            if (action != "release") {
                entry.bytes.push_back(*make);
            }
            if (action != "press") {
                entry.bytes.push_back(static_cast<std::uint8_t>(*make | scan::break_bit));
            }
        }
        if (entry.bytes.empty()) {
            fail(std::string(action) + " names no key");
        }
        return true;
    }
    for (; !token.empty(); token = next_token(rest)) {
        const auto byte = hex_byte(token);
        if (!byte) {
            fail("not a scan byte (two hex digits): " + quoted(token));
        }
        entry.bytes.push_back(*byte);
    }
    if (entry.bytes.empty()) {
        fail("a time with no bytes");
    }
    return true;
}

namespace {

// An input file read straight from its descriptor, which is all a pipe or a FIFO offers.
class DescriptorBuffer final : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}

protected:
    int_type underflow() override {
        for (;;) {
            const ssize_t got = ::read(fd_, data_.data(), data_.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw std::runtime_error("read failed");  // told as "cannot read the file"
            }
            if (got == 0) {
                return traits_type::eof();
            }
            setg(data_.data(), data_.data(), data_.data() + got);
            return traits_type::to_int_type(data_[0]);
        }
    }

private:
    int fd_;
    std::array<char, 65536> data_{};
};

// A file held in memory, read in place.
class TextBuffer final : public std::streambuf {
public:
    explicit TextBuffer(std::string_view text) {
        char* const start = const_cast<char*>(text.data());  // only ever read
        setg(start, start, start + text.size());
    }
};

}  // namespace

InputSchedule::InputSchedule(const std::string& path, Reading reading)
    : name_(path == "-" ? "standard input" : path) {
    const std::string shown_name = shown(name_);
    if (path == "-") {
        fd_ = ::dup(STDIN_FILENO);
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd_ < 0) {
        throw InputError(shown_name + ": cannot open the file (" + std::strerror(errno) + ")");
    }
    struct stat info {};
    const bool known = ::fstat(fd_, &info) == 0;
    if (known && S_ISDIR(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw InputError(shown_name + ": a folder, not a file");
    }
    const bool plain = known && S_ISREG(info.st_mode);
    buffer_ = std::make_unique<DescriptorBuffer>(fd_);
    in_ = std::make_unique<std::istream>(buffer_.get());
    try {
        start(reading, plain, shown_name);
    } catch (...) {
        // No destructor runs for a schedule that was never made.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw;
    }
}

InputSchedule::InputSchedule(std::string_view text, std::string name)
    : name_(std::move(name)), text_(text) {
    buffer_ = std::make_unique<TextBuffer>(text);
    in_ = std::make_unique<std::istream>(buffer_.get());
    start(Reading::streamed, true, shown(name_));
}

void InputSchedule::start(Reading reading, bool plain, const std::string& shown_name) {
    streamed_ = reading == Reading::streamed;
    if (streamed_) {
        // The record must be known before the run: the lines up to the block line are read
        // now and kept, which for a recording, whose block line comes first, is one line.
        // A file that keeps it waiting for long (or has none) is read as before instead:
        // checked through, then again from the start.
        reader_ = std::make_unique<InputReader>(*in_, shown_name);
        reader_->take_checks(true);
        InputEntry entry;
        while (!reader_->directive().present && reader_->next(entry)) {
            ahead_.push_back(entry);
            if (ahead_.size() > max_read_ahead_entries && plain) {
                // A file or a text in memory can be read twice: no need to keep its lines.
                rewind(shown_name);
                ahead_.clear();
                streamed_ = false;
                break;
            }
            if (ahead_.size() > max_kept_input_bytes / 64) {
                throw InputError(shown_name + ":" + std::to_string(reader_->line_number()) +
                                 ": more than " + std::to_string(max_kept_input_bytes / 64) +
                                 " timed lines before a block line from a pipe, a FIFO or "
                                 "standard input, which are kept in memory until it comes");
            }
        }
        if (streamed_) {
            directive_ = reader_->directive();
            fetch();
            return;
        }
    }
    // The whole file checked first, so that a bad line is told before anything runs.
    InputReader check(*in_, shown_name);
    if (!plain) {
        check.keep_lines(&kept_);
    }
    InputEntry entry;
    while (check.next(entry)) {
    }
    directive_ = check.directive();
    if (plain) {
        rewind(shown_name);
    } else {
        ::close(fd_);
        fd_ = -1;
        buffer_ = std::make_unique<std::stringbuf>(std::move(kept_), std::ios::in);
        kept_.clear();
        in_ = std::make_unique<std::istream>(buffer_.get());
    }
    reader_ = std::make_unique<InputReader>(*in_, shown_name);
    reader_->take_checks(true);
    fetch();
}

void InputSchedule::rewind(const std::string& shown_name) {
    // A new buffer as well as a new stream: the old one still holds what it read ahead of
    // the first pass, which would be read again before the start of the file.
    if (fd_ < 0) {
        buffer_ = std::make_unique<TextBuffer>(text_);
    } else {
        if (::lseek(fd_, 0, SEEK_SET) != 0) {
            throw InputError(shown_name + ": cannot read the file again from its start");
        }
        buffer_ = std::make_unique<DescriptorBuffer>(fd_);
    }
    in_ = std::make_unique<std::istream>(buffer_.get());
}

InputSchedule::~InputSchedule() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void InputSchedule::fetch() {
    if (!ahead_.empty()) {
        entry_ = std::move(ahead_.front());
        ahead_.pop_front();
        pending_ = true;
        return;
    }
    try {
        pending_ = reader_->next(entry_);
    } catch (const InputError& error) {
        pending_ = false;
        if (streamed_) {
            error_ = error.what();
        }
        // Checked before the run: a file changed since simply ends here.
    }
}

void InputSchedule::deliver_due(Machine& machine) {
    while (pending_ && entry_.time <= machine.clock()) {
        if (entry_.check) {
            if (checks_ != nullptr && !checks_->check_due(machine, entry_)) {
                pending_ = false;
                return;
            }
        } else {
            for (const std::uint8_t byte : entry_.bytes) {
                machine.deliver_scan_byte(byte);
            }
        }
        fetch();
        if (error_) {
            machine.request_stop();
        }
    }
}

bool InputSchedule::take(InputEntry& entry) {
    if (!pending_) {
        return false;
    }
    entry = std::move(entry_);
    fetch();
    return true;
}

InputRecorder::InputRecorder(const std::string& path)
    : file_(path, std::ios::binary | std::ios::trunc) {
    if (!file_) {
        throw std::runtime_error(path + ": cannot create the file");
    }
}

void InputRecorder::begin(const std::vector<std::pair<std::string, std::string>>& header,
                          const std::optional<Block>& block) {
    file_ << recording_first_line_start << recording_format << '\n';
    for (const auto& [name, value] : header) {
        file_ << "# " << name << ' ' << value << '\n';
    }
    file_ << "# then a clock a line, and the scan bytes delivered at it\n";
    if (!block) {
        file_ << "block none\n";
    } else {
        std::string line = "block ";
        append_hex(line, *block);
        file_ << line << '\n';
    }
    written();
}

void InputRecorder::written() {
    errno = 0;
    file_.flush();
    if (!file_ && failure_.empty()) {
        failure_ = errno != 0 ? std::strerror(errno) : "the write failed";
    }
}

void InputRecorder::record(std::uint64_t clock, std::uint8_t byte) {
    if (line_time_ != clock) {
        if (line_time_) {
            file_ << '\n';
        }
        file_ << clock;
        line_time_ = clock;
    }
    file_ << ' ' << hex_digits[byte >> 4] << hex_digits[byte & 15];
    written();
}

void InputRecorder::check(std::uint64_t clock, std::uint64_t hash) {
    std::string digits;
    for (int shift = 56; shift >= 0; shift -= 8) {
        const auto byte = static_cast<std::uint8_t>(hash >> shift);
        digits += hex_digits[byte >> 4];
        digits += hex_digits[byte & 15];
    }
    comment("check " + std::to_string(clock) + " " + digits);
}

void InputRecorder::comment(const std::string& text) {
    if (line_time_) {
        file_ << '\n';
        line_time_.reset();
    }
    file_ << "# " << text << '\n';
    written();
}

void InputRecorder::flush() {
    if (line_time_) {
        file_ << '\n';
        line_time_.reset();
    }
    written();
}

}  // namespace zemvo
