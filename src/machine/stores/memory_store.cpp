// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/stores/memory_store.hpp"

namespace zemvo {

// Copies one optional block in and out; a failed read leaves the caller's block as it was.
bool MemoryBlockStore::read_block(Block& block) {
    if (!block_) {
        return false;
    }
    block = *block_;
    return true;
}

bool MemoryBlockStore::write_block(const Block& block) {
    block_ = block;
    return true;
}

}  // namespace zemvo
