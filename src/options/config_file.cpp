// SPDX-License-Identifier: GPL-2.0-or-later
#include "options/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zemvo::options {

namespace {

// Only spaces and tabs are stripped. The result is a view into the caller's text, so it must not
// outlive that text.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  a b ", first is 2 and the last kept index is 4, so the length is 4 - 2 + 1 = 3,
    // giving "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// /dev/null, by what it is rather than by its name: a link to it is the same empty file.
bool is_null_device(const struct stat& status) {
    // If /dev/null cannot be examined the answer is false, and refuse_kind then turns the device
    // away.
    struct stat null_status {};
    return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_status) == 0 &&
           S_ISCHR(null_status.st_mode) && null_status.st_rdev == status.st_rdev;
}

// Sole owner of an open descriptor, closing it on every way out, throws included. A copy would
// close the same number twice, so copying is deleted.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Returns the settings in file order. The first bad line throws and no list comes back, but accept
// has by then already run for the good lines before it.
std::vector<ConfigLine> read_config_text(std::string_view text, const std::string& name,
                                         const ConfigSyntax& syntax,
                                         const std::function<KeyKind(std::string_view)>& kind_of,
                                         const std::function<void(const ConfigLine&)>& accept) {
    std::vector<ConfigLine> lines;
    int number = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so that messages give the line an editor shows.
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Done before the length check, so a CRLF line gets the same limit as an LF one.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string where = name + ":" + std::to_string(number) + ": ";
        if (line.size() > syntax.max_line_bytes) {
            throw ConfigError(where + "line too long (more than " +
                              std::to_string(syntax.max_line_bytes) + " bytes)");
        }
        // This cuts at the first '#' even inside a value: "key = a#b" leaves "a".
        if (syntax.comments_after_values) {
            line = line.substr(0, line.find('#'));
        }
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#') {
            continue;
        }
        // The first '=' divides the line, so "a = b=c" gives key "a" and value "b=c". Without one,
        // key briefly holds the whole content, and the check below refuses it.
        const auto equals = content.find('=');
        const std::string key(trimmed(content.substr(0, equals)));
        if (equals == std::string_view::npos || key.empty()) {
            throw ConfigError(where + syntax.not_key_value(content));
        }
        const KeyKind kind = kind_of(key);
        if (!kind.key) {
            throw ConfigError(where + (kind.command_line ? syntax.command_line_only(key)
                                                         : syntax.unknown_key(key)));
        }
        // With given_twice unset, repeated keys are allowed and each stays in the list.
        if (syntax.given_twice) {
            for (const ConfigLine& before : lines) {
                if (before.key == key) {
                    throw ConfigError(where + syntax.given_twice(key, before.line));
                }
            }
        }
        ConfigLine taken{key, std::string(trimmed(content.substr(equals + 1))), number};
        if (kind.is_switch && taken.value != "true" && taken.value != "false") {
            throw ConfigError(where + syntax.not_true_or_false(key, taken.value));
        }
        // A UsageError from accept knows nothing of the file, so it is rethrown with name and line
        // number in front.
        try {
            accept(taken);
        } catch (const UsageError& error) {
            throw ConfigError(where + error.what());
        }
        lines.push_back(std::move(taken));
    }
    return lines;
}

// Gives nullopt only for a missing file that may be missing; an empty file gives an empty string.
// Other failures throw.
std::optional<std::string> config_file_text(const std::string& path, bool may_be_missing,
                                            const ConfigSyntax& syntax) {
    // Looked at before it is opened: opening a device may already do something.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int why = errno;
        if (why == ENOENT && may_be_missing) {
            return std::nullopt;
        }
        throw ConfigError(syntax.cannot_read(path, std::strerror(why)));
    }
    const auto refuse_kind = [&](const struct stat& seen) {
        if (S_ISDIR(seen.st_mode)) {
            throw ConfigError(syntax.refused(path, "a folder, not a config file"));
        }
        if ((S_ISCHR(seen.st_mode) || S_ISBLK(seen.st_mode)) && !is_null_device(seen)) {
            throw ConfigError(syntax.refused(path, "a device, not a config file"));
        }
    };
    refuse_kind(status);
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        throw ConfigError(syntax.cannot_read(path, std::strerror(errno)));
    }
    // And again as opened, should the name have come to mean another file meanwhile.
    if (::fstat(file.get(), &status) != 0) {
        throw ConfigError(syntax.cannot_read(path, std::strerror(errno)));
    }
    refuse_kind(status);

    std::string text;
    // Lives outside the read loop, so a line that spans two buffers is still counted whole.
    std::size_t line_bytes = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw ConfigError(syntax.cannot_read(path, std::strerror(errno)));
        }
        if (got == 0) {
            return text;
        }
        for (ssize_t at = 0; at < got; ++at) {
            text.push_back(buffer[at]);
            line_bytes = buffer[at] == '\n' ? 0 : line_bytes + 1;
            // Past the bound, with room for a CR, the line is refused as it stands: the rest
            // of it, which may never end, is not read.
            if (line_bytes > syntax.max_line_bytes + 1) {
                // With a limit of 100, this returns at the 102nd byte without a newline. Even if
                // that byte is a CR, 101 remain, so read_config_text, given the same syntax,
                // throws with the line number and the cut text never passes as complete.
                return text;
            }
            // A text of exactly max_config_bytes passes; one byte more is refused.
            if (text.size() > max_config_bytes) {
                throw ConfigError(
                    syntax.refused(path, "more than 1 MiB, too long for a config file"));
            }
        }
    }
}

void print_setting(std::ostream& out, const std::string& from, std::string_view help,
                   std::string_view takes, std::string_view key,
                   const std::optional<std::string>& value, std::string_view unset) {
    out << "\n# " << from << ": " << help << " (" << takes << ")\n";
    // A value that is set but empty still prints as a live "key = " line. Only an absent one
    // becomes a comment, which read_config_text would skip.
    if (value) {
        out << key << " = " << *value << '\n';
    } else {
        out << "# " << key << " = (not set: " << unset << ")\n";
    }
}

}  // namespace zemvo::options
