// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/stores/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zemvo {

namespace {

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

}  // namespace

int FileCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileCalls::mkstemp(char* name_template) { return ::mkstemp(name_template); }
int FileCalls::stat(const char* path, struct stat* info) { return ::stat(path, info); }
int FileCalls::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int FileCalls::access(const char* path, int mode) { return ::access(path, mode); }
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

bool FileBlockStore::write_block(const Block& block) {
    // A record the player has made read-only, or a folder where the record should be, is
    // not ours to replace: the rename would do it regardless, so look first.
    struct stat old {};
    const bool exists = calls_.stat(path_.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return false;  // there may be a record there that we cannot see
    }
    if (exists && (!S_ISREG(old.st_mode) || calls_.access(path_.c_str(), W_OK) != 0)) {
        return false;
    }
    // A record reached through a symbolic link (kept in a synced folder, say) is saved where
    // the link points; renaming over the link itself would cut it off from the record.
    std::string target = path_;
    if (exists) {
        if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const std::string folder = parent_of(target);
    std::string temp = folder + "/." + name_of(target) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = calls_.mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    temp.assign(name.data());
    // Keep the permissions the record had; a new record is readable by all, like any file.
    const mode_t mode = exists ? (old.st_mode & 07777) : 0644;
    bool ok = calls_.fchmod(fd, mode) == 0 && write_all(fd, block.data(), block.size()) &&
              calls_.fsync(fd) == 0;
    ok = (calls_.close(fd) == 0) && ok;
    if (ok) {
        ok = calls_.rename(temp.c_str(), target.c_str()) == 0;
    }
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
