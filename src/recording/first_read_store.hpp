// SPDX-License-Identifier: GPL-2.0-or-later
// The record read once, before the game starts, so that a recording can begin with the very
// block the start-up read will see (a replay then meets the same table). Later reads give
// that block; saves go on to the record itself.
#pragma once

#include <optional>

#include "machine/pc/machine.hpp"
#include "scores/record.hpp"

namespace zemvo {

class FirstReadStore final : public BlockStore {
public:
    explicit FirstReadStore(BlockStore& inner) : inner_(inner) {
        Block block{};
        if (read_record_block([this](Block& into) { return inner_.read_block(into); }, block)) {
            first_ = block;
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
