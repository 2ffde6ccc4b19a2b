// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/stores/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "machine/pc/shown_text.hpp"

namespace zemvo {

namespace {

constexpr off_t record_bytes = std::tuple_size_v<Block>;

std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The game takes any 512-byte block for its record without looking inside, so a plain file of
// 512 bytes is a record; an empty one is a record made ready and not yet written. A file of any
// other size is something else that happens to be named as the record, and not ours to replace.
bool is_record(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_size == 0 || info.st_size == record_bytes);
}

std::string quoted(const std::string& path) { return "\"" + shown(path) + "\""; }

// What a file that is no record is, for the player: "is 100000 bytes, not a 512-byte record".
std::string what_it_is(const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        const std::string size =
            info.st_size == 1 ? "1 byte" : std::to_string(info.st_size) + " bytes";
        return "is " + size + ", not a 512-byte record";
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a folder, not a record";
    }
    return "is not a plain file";  // a pipe, a device, a socket
}

const char* const kept_ending = ": it will not be overwritten, and scores will not be saved";

}  // namespace

int FileCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileCalls::mkstemp(char* name_template) { return ::mkstemp(name_template); }
int FileCalls::lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
int FileCalls::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int FileCalls::access(const char* path, int mode) { return ::access(path, mode); }
char* FileCalls::realpath(const char* path) { return ::realpath(path, nullptr); }
ssize_t FileCalls::readlink(const char* path, char* text, size_t size) {
    return ::readlink(path, text, size);
}
ssize_t FileCalls::read(int fd, void* data, size_t size) { return ::read(fd, data, size); }
ssize_t FileCalls::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileCalls::unlink(const char* path) { return ::unlink(path); }

FileCalls& FileCalls::system() {
    static FileCalls calls;  // holds no state: every entry goes straight to the system
    return calls;
}

bool FileBlockStore::write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = calls_.write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;  // a write that takes nothing would take nothing for ever
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool FileBlockStore::read_block(Block& block) {
    // Without O_NONBLOCK a record path naming a pipe would hold the start-up until some
    // other program wrote to it; the size check below then turns it away.
    const int fd = calls_.open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = calls_.fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              info.st_size == static_cast<off_t>(block.size());
    std::size_t got = 0;
    while (ok && got < block.size()) {
        const ssize_t n = calls_.read(fd, block.data() + got, block.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;  // the file shrank while we read it
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (ok) {
        // One byte more means the file grew while we read it: not a record.
        std::uint8_t extra = 0;
        ok = calls_.read(fd, &extra, 1) == 0;
    }
    calls_.close(fd);
    return ok;
}

// Every look is lstat, which never follows a link: a link is seen as a link, and followed
// only by realpath, once, to the file it finally leads to, which is then looked at in turn.
FileBlockStore::SavePlace FileBlockStore::find_save_place() const {
    SavePlace place{path_, std::nullopt, {}};
    struct stat seen {};
    if (calls_.lstat(path_.c_str(), &seen) != 0) {
        const int error = errno;
        if (error != ENOENT) {  // there may be a record there that we cannot see
            place.kept_reason = quoted(path_) + " cannot be looked at (" + std::strerror(error) +
                                "): scores will not be saved";
        }
        return place;  // no record yet: the save makes one
    }
    std::string subject = quoted(path_) + " ";
    if (S_ISLNK(seen.st_mode)) {
        // A record kept elsewhere (in a synced folder, say) and linked to: the save goes where
        // the link leads, and the link stays. A link that leads nowhere is not a record.
        char* resolved = calls_.realpath(path_.c_str());
        if (resolved == nullptr) {
            const int error = errno;
            std::string link_text(PATH_MAX, '\0');
            const ssize_t length = calls_.readlink(path_.c_str(), link_text.data(), PATH_MAX);
            link_text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            const std::string to = length > 0 ? " to " + quoted(link_text) : "";
            place.kept_reason = quoted(path_) + " is a symbolic link" + to +
                                (error == ENOENT ? ", which leads nowhere"
                                                 : " that cannot be followed (" +
                                                       std::string(std::strerror(error)) + ")") +
                                kept_ending;
            return place;
        }
        place.target = resolved;
        std::free(resolved);
        subject = quoted(path_) + " leads to " + quoted(place.target) + ", which ";
        if (calls_.lstat(place.target.c_str(), &seen) != 0) {
            const int error = errno;
            place.kept_reason = subject + "cannot be looked at (" + std::strerror(error) +
                                "): scores will not be saved";
            return place;
        }
    }
    if (!is_record(seen)) {
        place.kept_reason = subject + what_it_is(seen) + kept_ending;
        return place;
    }
    // A record the player has made read-only is not ours to replace: the rename would do it
    // regardless, so ask first.
    if (calls_.access(place.target.c_str(), W_OK) != 0) {
        const int error = errno;
        place.kept_reason =
            subject +
            (error == EACCES || error == EROFS
                 ? std::string("is read-only")
                 : "cannot be written (" + std::string(std::strerror(error)) + ")") +
            kept_ending;
        return place;
    }
    place.old_record = seen;
    return place;
}

std::optional<std::string> FileBlockStore::kept_file_reason() const {
    SavePlace place = find_save_place();
    if (place.kept_reason.empty()) {
        return std::nullopt;
    }
    return std::move(place.kept_reason);
}

// The second look, just before the rename: a file put in the record's place while the save
// was being written (the player's editor saving notes there at that moment) is no more ours to
// replace than one that was there at the start. POSIX has no rename that replaces only what
// was looked at, so a file put there in the instant between this look and the rename is lost;
// the look shrinks that window from the length of a save to that of two system calls.
bool FileBlockStore::still_replaceable(const std::string& target) {
    struct stat seen {};
    if (calls_.lstat(target.c_str(), &seen) != 0) {
        return errno == ENOENT;
    }
    return is_record(seen);
}

bool FileBlockStore::write_block(const Block& block) {
    const SavePlace place = find_save_place();
    if (!place.kept_reason.empty()) {
        return false;
    }
    // The temporary file goes beside the file the save replaces, so that the rename stays in
    // one folder, on one disk, and is atomic.
    const std::string folder = parent_of(place.target);
    std::string temp = folder + "/." + name_of(place.target) + ".XXXXXX";
    const int fd = calls_.mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // Keep the permissions the record had; a new record is readable by all, like any file.
    const mode_t mode = place.old_record ? (place.old_record->st_mode & 07777) : 0644;
    bool ok = calls_.fchmod(fd, mode) == 0 && write_all(fd, block.data(), block.size()) &&
              calls_.fsync(fd) == 0;
    ok = (calls_.close(fd) == 0) && ok;
    ok = ok && still_replaceable(place.target);
    ok = ok && calls_.rename(temp.c_str(), place.target.c_str()) == 0;
    if (!ok) {
        calls_.unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder. The new record is in place
    // already, so a folder that cannot be flushed does not fail the save.
    const int dir = calls_.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        calls_.fsync(dir);
        calls_.close(dir);
    }
    return true;
}

std::string default_scores_path() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        return std::string(data_home) + "/zemvo/scores";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share/zemvo/scores";
    }
    return {};
}

bool make_parent_folders(const std::string& path) {
    const std::string folder = parent_of(path);
    std::size_t at = 1;
    for (;;) {
        at = folder.find('/', at);
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (at == std::string::npos) {
            break;
        }
        ++at;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace zemvo
