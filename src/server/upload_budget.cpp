// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/upload_budget.hpp"

namespace zemvo::server {

// Keeps the bytes held in all and per group under one mutex, and admits a body only when both sums
// stay within the caps. With the default caps a body over 1 MiB sees a total of 128 - 16 = 112
// MiB. Each successful reserve needs a release of the same group and size.
bool UploadBudget::reserve(const std::string& group, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const std::size_t limit =
        bytes <= caps_.small_body_bytes || caps_.total_bytes <= caps_.kept_for_small_bytes
            ? caps_.total_bytes
            : caps_.total_bytes - caps_.kept_for_small_bytes;
    std::size_t& mine = by_group_[group];
    if (held_ + bytes > limit || mine + bytes > caps_.per_client_bytes) {
        if (mine == 0) {
            by_group_.erase(group);
        }
        return false;
    }
    mine += bytes;
    held_ += bytes;
    return true;
}

void UploadBudget::release(const std::string& group, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto found = by_group_.find(group);
    if (found == by_group_.end()) {
        return;
    }
    // Stops at zero, since an unsigned sum would wrap.
    found->second -= std::min(bytes, found->second);
    held_ -= std::min(bytes, held_);
    if (found->second == 0) {
        by_group_.erase(found);
    }
}

std::size_t UploadBudget::held_bytes() const {
    std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace zemvo::server
