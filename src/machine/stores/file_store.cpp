// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/stores/file_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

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

// The temporary files of a save are named after the record: ".scores.zemvo-save.XXXXXX", the
// six characters mkstemp's. The "zemvo-save" part keeps them apart from any other program's
// temporaries of the same file (an editor's, a synchronising tool's, mkstemp's bare
// ".scores.XXXXXX" of an older zemvo), which are never touched. A very long record name is cut
// so that the temporary name stays within the 255 bytes a folder entry may have.
constexpr std::size_t kept_name_bytes = 200;
constexpr std::size_t random_part_bytes = 6;

std::string temporary_prefix(const std::string& record_name) {
    return "." + record_name.substr(0, kept_name_bytes) + ".zemvo-save.";
}

bool is_temporary_name(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + random_part_bytes || name.rfind(prefix, 0) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}

// The errors of a file system that keeps no locks (some network and FUSE file systems).
bool locks_unsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ||
           error == EINVAL;
}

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
int FileCalls::flock(int fd, int operation) { return ::flock(fd, operation); }
// Close-on-exec like every other descriptor of the store.
int FileCalls::dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileCalls::unlink(const char* path) { return ::unlink(path); }
DIR* FileCalls::opendir(const char* path) { return ::opendir(path); }
dirent* FileCalls::readdir(DIR* folder) { return ::readdir(folder); }
int FileCalls::closedir(DIR* folder) { return ::closedir(folder); }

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
            return place;
        }
        // No record yet: the save makes one, where there is a folder to make it in.
        const std::string folder = parent_of(path_);
        if (calls_.access(folder.c_str(), F_OK) != 0) {
            place.kept_reason = "there is no folder " + quoted(folder) + " to keep the record " +
                                quoted(path_) + " in: scores will not be saved";
        } else if (calls_.access(folder.c_str(), W_OK | X_OK) != 0) {
            place.kept_reason = "the record " + quoted(path_) + " cannot be made in " +
                                quoted(folder) + " (" + std::strerror(errno) +
                                "): scores will not be saved";
        }
        return place;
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

// Why the temporary file is locked. A save that is killed (a power cut, kill -9, a closed
// terminal at the wrong moment) leaves its temporary file behind, and the next save should
// remove it -- but only if its save is really over: two copies of the game may save the same
// record at once. The lock tells: each save holds an flock on its temporary file until the
// rename is done, and the kernel lets go of a lock the moment its holder dies, however it
// dies. So a temporary file of ours that can be locked is a dead save's, and a later save
// removes it; one that cannot is a save going on. Process numbers would not tell as well: they
// are reused, and they mean nothing to another machine or container sharing the folder (a
// home on a network disk), where a live save would look dead. No lock file is needed, so
// nothing but the record is left in its folder.
//
// Makes the locked temporary file; returns its descriptor (-1 on failure) with its name in
// `temp` and, in `lock`, a second descriptor that holds the lock past the close of the first
// (-1 where the file system keeps no locks: there no save can remove another's file either).
int FileBlockStore::make_locked_temporary(const std::string& name_prefix, std::string& temp,
                                          int& lock) {
    lock = -1;
    // Another save removing leftovers may take our file for one in the instant between its
    // making and its locking; then it removes it, and we start again with a new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string pattern = name_prefix + std::string(random_part_bytes, 'X');
        const int fd = calls_.mkstemp(pattern.data());
        if (fd < 0) {
            return -1;
        }
        temp = pattern;
        if (calls_.flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (locks_unsupported(errno)) {
                return fd;
            }
            const bool taken = errno == EWOULDBLOCK;
            calls_.close(fd);
            if (taken) {
                continue;  // the other save holds it and removes it
            }
            calls_.unlink(temp.c_str());
            return -1;
        }
        struct stat info {};
        if (calls_.fstat(fd, &info) != 0) {
            calls_.close(fd);
            calls_.unlink(temp.c_str());
            return -1;
        }
        if (info.st_nlink == 0) {
            calls_.close(fd);  // removed before we locked it
            continue;
        }
        lock = calls_.dup(fd);
        if (lock < 0) {
            calls_.close(fd);
            calls_.unlink(temp.c_str());
            return -1;
        }
        return fd;
    }
    return -1;
}

// Removes the temporary files of our killed saves of this record from `folder`: named as ours,
// a plain file of ours no longer than a block, unlocked. Anything else there is kept.
void FileBlockStore::remove_stale_temporaries(const std::string& folder,
                                              const std::string& name_prefix) {
    DIR* listing = calls_.opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = calls_.readdir(listing)) {
        if (is_temporary_name(entry->d_name, name_prefix)) {
            names.emplace_back(entry->d_name);
        }
    }
    calls_.closedir(listing);
    const std::string in_folder = folder + "/";
    for (const std::string& name : names) {
        const std::string path = in_folder + name;
        struct stat seen {};
        if (calls_.lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) ||
            seen.st_uid != ::geteuid() || seen.st_size > record_bytes) {
            continue;
        }
        // The temporary file has the record's permissions, which may let it be opened for
        // writing only; either way opening it changes nothing in it.
        int fd = calls_.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0 && errno == EACCES) {
            fd = calls_.open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        }
        if (fd < 0) {
            continue;
        }
        struct stat held {};
        if (calls_.flock(fd, LOCK_EX | LOCK_NB) == 0 && calls_.fstat(fd, &held) == 0 &&
            held.st_dev == seen.st_dev && held.st_ino == seen.st_ino) {
            calls_.unlink(path.c_str());
        }
        calls_.close(fd);
    }
}

bool FileBlockStore::write_block(const Block& block) {
    const SavePlace place = find_save_place();
    if (!place.kept_reason.empty()) {
        return false;
    }
    // The temporary file goes beside the file the save replaces, so that the rename stays in
    // one folder, on one disk, and is atomic.
    const std::string folder = parent_of(place.target);
    const std::string prefix = temporary_prefix(name_of(place.target));
    std::string temp;
    int lock = -1;
    const int fd = make_locked_temporary(folder + "/" + prefix, temp, lock);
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
    }
    if (lock >= 0) {
        calls_.close(lock);  // the save is over: its file is the record now, or gone
    }
    if (!ok) {
        return false;
    }
    // The rename itself reaches the disk with the folder. The new record is in place
    // already, so a folder that cannot be flushed does not fail the save.
    const int dir = calls_.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        calls_.fsync(dir);
        calls_.close(dir);
    }
    remove_stale_temporaries(folder, prefix);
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
