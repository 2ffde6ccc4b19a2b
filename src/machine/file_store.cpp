// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/file_store.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemvo {

namespace {

// Keeps one block as raw bytes in a file, and finds and creates the place for it. A read judges a
// file by its type and size alone. A write cuts the path into folder and last name, because the
// new file must be built in the same folder for the final rename to replace the old one in a
// single step. Writing creates no folders, so make_parent_folders has to come first where one may
// be missing.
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

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool FileBlockStore::read_block(Block& block) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              info.st_size == static_cast<off_t>(block.size());
    std::size_t got = 0;
    while (ok && got < block.size()) {
        const ssize_t n = ::read(fd, block.data() + got, block.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Zero bytes here means the file shrank after fstat; block may already hold part of
            // it.
            ok = false;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (ok) {
        // One byte more means the file grew while we read it: not a record.
        std::uint8_t extra = 0;
        ok = ::read(fd, &extra, 1) == 0;
    }
    ::close(fd);
    return ok;
}

bool FileBlockStore::write_block(const Block& block) {
    const std::string folder = parent_of(path_);
    std::string temp = folder + "/." + name_of(path_) + ".XXXXXX";
    // mkstemp overwrites the six X's in place, so it needs a writable, zero-ended copy.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    temp.assign(name.data());
    // Keep the permissions the record had; a new record is readable by all, like any file.
    struct stat old {};
    // mkstemp makes the file private to its owner, so the mode has to be set before the rename.
    const mode_t mode = ::stat(path_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, block.data(), block.size()) &&
              ::fsync(fd) == 0;
    // close comes first so that it runs even after a failure, and its own error counts too.
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        ok = ::rename(temp.c_str(), path_.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new record is already in place, so a failure here does not change the result.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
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
    // EEXIST is also what a plain file of that name gives, so the whole path is checked to be a
    // folder.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace zemvo
