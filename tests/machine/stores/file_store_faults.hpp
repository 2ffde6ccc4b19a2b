// SPDX-License-Identifier: GPL-2.0-or-later
// What the record-store tests share: a scratch folder, whole-file reads and writes, and a
// set of system calls that can fail, or kill the process, at any chosen step of a save.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/stores/file_store.hpp"

namespace zemvo::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with all it holds.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zemvo-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken the permissions away; give them back so all can go.
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // The names in the folder, sorted.
    std::vector<std::string> names() const { return names_in(path_); }
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) {
            out.push_back(entry.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
};

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline void write_file(const std::string& path, const Block& block) {
    write_file(path, std::vector<std::uint8_t>(block.begin(), block.end()));
}

// The whole file, or nothing when it cannot be opened as a file.
inline std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> bytes_of(const Block& block) {
    return {block.begin(), block.end()};
}

// Everything in a folder and in the folders under it, by the path from it: a file's bytes, a
// link's text, or what else it is. Two looks are equal when nothing in the folder changed.
using FolderLook = std::map<std::string, std::string>;

inline std::string as_file(const std::vector<std::uint8_t>& bytes) {
    return "file " + std::string(bytes.begin(), bytes.end());
}

inline void look_into(const fs::path& top, const fs::path& folder, FolderLook& look) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const fs::path& path = entry.path();
        const std::string name = path.string().substr(top.string().size() + 1);
        // Never through a link: a link in a loop is seen as a link like any other.
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            look[name] = "link to " + fs::read_symlink(path).string();
        } else if (fs::is_regular_file(status)) {
            look[name] = as_file(read_file(path.string()).value_or(std::vector<std::uint8_t>{}));
        } else if (fs::is_directory(status)) {
            look[name] = "folder";
            look_into(top, path, look);
        } else {
            look[name] = "something else";
        }
    }
}

inline FolderLook look_at(const fs::path& folder) {
    FolderLook look;
    look_into(folder, folder, look);
    return look;
}

// What differs between two looks, name by name; empty when nothing does. (The entries
// themselves may be long and binary: the names say enough.)
inline std::string changes(const FolderLook& before, const FolderLook& after) {
    std::string out;
    for (const auto& [name, was] : before) {
        const auto now = after.find(name);
        if (now == after.end()) {
            out += name + " is gone; ";
        } else if (now->second != was) {
            out += name + " changed; ";
        }
    }
    for (const auto& [name, now] : after) {
        if (before.count(name) == 0) {
            out += name + " appeared; ";
        }
    }
    return out;
}

// A block whose every byte depends on `seed`, so that two blocks never share a run of bytes
// and a torn mixture of them is seen at once.
inline Block patterned_block(std::uint8_t seed) {
    Block block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(seed * 37U + i * 11U + (i >> 8) * 5U);
    }
    return block;
}

// The system calls of the store, each one numbered as a step; at the chosen step the call
// fails with the chosen error, or the process is killed just before it, the way a power cut
// or `kill -9` would stop it. Writes go out in pieces of at most `write_piece_bytes`, so a
// block takes several steps and a save can be cut inside its data.
class FaultyCalls final : public FileCalls {
public:
    enum class Fault { none, fail, kill };

    std::vector<std::string> steps;  // the calls made so far, by name
    std::size_t fault_step = 0;      // counting every call, or only those named fault_call
    std::string fault_call;
    Fault fault = Fault::none;
    int fault_errno = EIO;
    std::size_t write_piece_bytes = 512;

    void fail_at(std::size_t step, int error) {
        fault = Fault::fail;
        fault_step = step;
        fault_errno = error;
    }
    void kill_at(std::size_t step) {
        fault = Fault::kill;
        fault_step = step;
    }
    // The `nth` call named `name` (counting from 0) fails.
    void fail_call(const std::string& name, std::size_t nth, int error) {
        fail_at(nth, error);
        fault_call = name;
    }
    void clear_fault() { fault = Fault::none; }

    int open(const char* path, int flags, mode_t mode) override {
        return at("open") ? -1 : FileCalls::open(path, flags, mode);
    }
    int mkstemp(char* name_template) override {
        return at("mkstemp") ? -1 : FileCalls::mkstemp(name_template);
    }
    int lstat(const char* path, struct stat* info) override {
        return at("lstat") ? -1 : FileCalls::lstat(path, info);
    }
    int fstat(int fd, struct stat* info) override {
        return at("fstat") ? -1 : FileCalls::fstat(fd, info);
    }
    int access(const char* path, int mode) override {
        return at("access") ? -1 : FileCalls::access(path, mode);
    }
    char* realpath(const char* path) override {
        return at("realpath") ? nullptr : FileCalls::realpath(path);
    }
    ssize_t readlink(const char* path, char* text, size_t size) override {
        return at("readlink") ? -1 : FileCalls::readlink(path, text, size);
    }
    ssize_t read(int fd, void* data, size_t size) override {
        return at("read") ? -1 : FileCalls::read(fd, data, size);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        return at("write") ? -1 : FileCalls::write(fd, data, std::min(size, write_piece_bytes));
    }
    int fchmod(int fd, mode_t mode) override {
        return at("fchmod") ? -1 : FileCalls::fchmod(fd, mode);
    }
    int fsync(int fd) override { return at("fsync") ? -1 : FileCalls::fsync(fd); }
    int flock(int fd, int operation) override {
        return at("flock") ? -1 : FileCalls::flock(fd, operation);
    }
    int dup(int fd) override { return at("dup") ? -1 : FileCalls::dup(fd); }
    int close(int fd) override {
        // A close that reports a failure has still let go of the descriptor.
        if (at("close")) {
            FileCalls::close(fd);
            errno = fault_errno;
            return -1;
        }
        return FileCalls::close(fd);
    }
    int rename(const char* from, const char* to) override {
        return at("rename") ? -1 : FileCalls::rename(from, to);
    }
    int unlink(const char* path) override { return at("unlink") ? -1 : FileCalls::unlink(path); }
    DIR* opendir(const char* path) override {
        return at("opendir") ? nullptr : FileCalls::opendir(path);
    }
    dirent* readdir(DIR* folder) override {
        return at("readdir") ? nullptr : FileCalls::readdir(folder);
    }
    int closedir(DIR* folder) override {
        // Like close: the listing is let go of all the same.
        if (at("closedir")) {
            FileCalls::closedir(folder);
            errno = fault_errno;
            return -1;
        }
        return FileCalls::closedir(folder);
    }

private:
    // Numbers the call; true when it is to fail (errno set).
    bool at(const char* name) {
        steps.emplace_back(name);
        if (fault == Fault::none) {
            return false;
        }
        const std::size_t number =
            fault_call.empty()
                ? steps.size() - 1
                : static_cast<std::size_t>(std::count(steps.begin(), steps.end(), fault_call)) - 1;
        if ((!fault_call.empty() && fault_call != name) || number != fault_step) {
            return false;
        }
        if (fault == Fault::kill) {
            ::kill(::getpid(), SIGKILL);
        }
        errno = fault_errno;
        return true;
    }
};

// How a child process ended.
struct ChildEnd {
    bool exited = false;
    int code = 0;    // when exited
    int signal = 0;  // when killed
};

// Runs `body` in a child process and returns how it ended; its return value is the child's
// exit status. The child never returns into the test framework.
inline ChildEnd run_in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildEnd end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : 0;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

// The user that permission tests run as when the tests run as root, for whom no permission
// is ever refused.
inline constexpr uid_t unprivileged_id = 65534;

// In a child: become the unprivileged user if we are root. False when that fails.
inline bool drop_root() {
    if (::geteuid() != 0) {
        return true;
    }
    return ::setgroups(0, nullptr) == 0 && ::setgid(unprivileged_id) == 0 &&
           ::setuid(unprivileged_id) == 0;
}

// Hands a path to the unprivileged user when running as root, so that it owns what the
// test gives it, as a player owns their own record.
inline void hand_over(const std::string& path) {
    if (::geteuid() == 0 && ::chown(path.c_str(), unprivileged_id, unprivileged_id) != 0) {
        throw std::runtime_error("cannot hand over " + path);
    }
}

}  // namespace zemvo::testing
