// SPDX-License-Identifier: GPL-2.0-or-later
// A bound on the memory held for request bodies in flight, in all and per client
// (address_group): a body is taken only when its bytes fit, told by its header before any of
// it is read, so that many large uploads at once cannot exhaust the machine. Part of the total
// is kept for small bodies: a real recording is small, and a crowd of large uploads must not
// keep a player's game out.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zemvo::server {

struct UploadCaps {
    std::size_t total_bytes = std::size_t{128} << 20;
    std::size_t per_client_bytes = std::size_t{32} << 20;
    // Bodies up to this size may use the whole total; larger ones leave this much free.
    std::size_t small_body_bytes = std::size_t{1} << 20;
    std::size_t kept_for_small_bytes = std::size_t{16} << 20;
};

class UploadBudget {
public:
    explicit UploadBudget(UploadCaps caps) : caps_(caps) {}
    // Holds `bytes` for `group` when they fit; false otherwise (nothing held).
    bool reserve(const std::string& group, std::size_t bytes);
    void release(const std::string& group, std::size_t bytes);
    std::size_t held_bytes() const;

private:
    UploadCaps caps_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;
    std::unordered_map<std::string, std::size_t> by_group_;
};

}  // namespace zemvo::server
