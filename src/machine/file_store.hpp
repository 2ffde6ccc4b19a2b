// SPDX-License-Identifier: GPL-2.0-or-later
// The record block kept in a file of its own, exactly 512 bytes.
#pragma once

#include <string>

#include "machine/machine.hpp"

namespace zemvo {

class FileBlockStore final : public BlockStore {
public:
    explicit FileBlockStore(std::string path) : path_(std::move(path)) {}
    // A missing file, one that is not exactly 512 bytes, or one that cannot be read is a
    // failed read.
    bool read_block(Block& block) override;
    // Writes a temporary file beside the record, flushes it to disk and renames it over the
    // record, so a crash, a kill or a full disk leaves either the old record or the new one.
    bool write_block(const Block& block) override;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Where interactive play keeps its record: $XDG_DATA_HOME/zemvo/scores, or
// ~/.local/share/zemvo/scores. Empty when neither a data home nor a home is known.
std::string default_scores_path();
// Creates the folders above `path` as needed. False when that is not possible.
bool make_parent_folders(const std::string& path);

}  // namespace zemvo
