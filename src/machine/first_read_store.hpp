// SPDX-License-Identifier: GPL-2.0-or-later
// The record read once, before the game starts, so that a recording can begin with the very
// block the start-up read will see (a replay then meets the same table). Later reads give
// that block; saves go on to the record itself.
#pragma once

#include <optional>

#include "machine/machine.hpp"
#include "scores/record.hpp"

namespace zemvo {

class FirstReadStore final : public BlockStore {
public:
    explicit FirstReadStore(BlockStore& inner) : inner_(inner) {
        Block block{};
        for (int attempt = 0; attempt < record_read_attempts; ++attempt) {
            if (inner_.read_block(block)) {
                first_ = block;
                break;
            }
        }
    }
    bool read_block(Block& block) override {
        if (!first_) {
            return false;
        }
        block = *first_;
        return true;
    }
    bool write_block(const Block& block) override { return inner_.write_block(block); }
    // What the first read gave, or nothing when every attempt failed.
    const std::optional<Block>& first() const { return first_; }

private:
    BlockStore& inner_;
    std::optional<Block> first_;
};

}  // namespace zemvo
