// SPDX-License-Identifier: GPL-2.0-or-later
// Records that live nowhere on disk: none at all, or one block held in memory.
#pragma once

#include <optional>

#include "machine/pc/machine.hpp"

namespace zemvo {

// A record that reads fail on and writes go nowhere.
class NoBlockStore final : public BlockStore {
public:
    bool read_block(Block&) override { return false; }
    bool write_block(const Block&) override { return false; }
};

// A record held in memory: reads give the block it was given (or fail), writes replace it.
class MemoryBlockStore final : public BlockStore {
public:
    explicit MemoryBlockStore(std::optional<Block> block) : block_(block) {}
    bool read_block(Block& block) override;
    bool write_block(const Block& block) override;
    const std::optional<Block>& block() const { return block_; }

private:
    std::optional<Block> block_;
};

}  // namespace zemvo
