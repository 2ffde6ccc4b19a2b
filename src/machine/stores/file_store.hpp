// SPDX-License-Identifier: GPL-2.0-or-later
// The record block kept in a file of its own, exactly 512 bytes.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "machine/pc/machine.hpp"

namespace zemvo {

// The system calls that reading and saving the record make, one virtual entry each, so that
// the tests can make any of them fail the way a full disk, a refused permission or a kill
// half-way through would. system() simply calls the system.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual int mkstemp(char* name_template);
    virtual int lstat(const char* path, struct stat* info);
    virtual int fstat(int fd, struct stat* info);
    virtual int access(const char* path, int mode);
    // As realpath(3) with no buffer given: the caller frees the result.
    virtual char* realpath(const char* path);
    virtual ssize_t readlink(const char* path, char* text, size_t size);
    virtual ssize_t read(int fd, void* data, size_t size);
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int flock(int fd, int operation);
    virtual int dup(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual DIR* opendir(const char* path);
    virtual dirent* readdir(DIR* folder);
    virtual int closedir(DIR* folder);

    static FileCalls& system();
};

class FileBlockStore final : public BlockStore {
public:
    explicit FileBlockStore(std::string path, FileCalls& calls = FileCalls::system())
        : path_(std::move(path)), calls_(calls) {}
    // A missing file, one that is not a plain file of exactly 512 bytes, or one that cannot
    // be read is a failed read. A special file (a pipe, a device) is never waited on.
    bool read_block(Block& block) override;
    // Writes a temporary file beside the record, flushes it to disk and renames it over the
    // record, so a crash, a kill or a full disk leaves either the old record or the new one.
    // Only a record is replaced: no file yet, an empty file, or a plain file of 512 bytes,
    // reached directly or through symbolic links (the file they lead to is replaced, the
    // links kept). Anything else -- a file of another size, a folder, a link that leads
    // nowhere, a read-only record -- is left as it is and the save fails, as on a
    // write-protected disk. Temporary files of earlier saves that were killed are removed.
    bool write_block(const Block& block) override;
    // Why a save would leave the file at the record's path alone, as a sentence for the
    // player (without "zemvo: "), the path shown with its control characters escaped;
    // nothing when a save may go ahead.
    std::optional<std::string> kept_file_reason() const;
    const std::string& path() const { return path_; }

private:
    // Where a save goes, or why it may not.
    struct SavePlace {
        std::string target;                     // the file the save replaces
        std::optional<struct stat> old_record;  // what is there now; nothing: no file yet
        std::string kept_reason;                // empty when the save may go ahead
    };
    SavePlace find_save_place() const;
    bool still_replaceable(const std::string& target);
    int make_locked_temporary(const std::string& name_prefix, std::string& temp, int& lock);
    void remove_stale_temporaries(const std::string& folder, const std::string& name_prefix);
    bool write_all(int fd, const std::uint8_t* data, std::size_t size);

    std::string path_;
    FileCalls& calls_;
};

// Where interactive play keeps its record: $XDG_DATA_HOME/zemvo/scores, or
// ~/.local/share/zemvo/scores. Empty when neither a data home nor a home is known.
std::string default_scores_path();
// Creates the folders above `path` as needed. False when that is not possible.
bool make_parent_folders(const std::string& path);

}  // namespace zemvo
