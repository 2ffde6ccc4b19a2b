// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/connection_table.hpp"

namespace zemvo::server {

// Keeps the books on open connections: one entry per id, counts per group, and totals, all changed
// together under one mutex so that they agree. A connection enters through admit as a waiting
// request connection, switches between waiting and busy, may turn live, and leaves through release
// or by being taken to make room. Taking removes the entry at once, while the socket is closed
// later by the callback, so calls with an id already gone must do nothing.
ConnectionTable::ConnectionTable(ConnectionCaps requests, ConnectionCaps live, std::string exempt)
    : request_caps_(requests), live_caps_(live), exempt_(std::move(exempt)) {}

// The caller must hold the mutex. Returns an empty function when no entry qualifies.
std::function<void()> ConnectionTable::take_oldest_waiting(const std::string& group) {
    // Of the client holding most request connections (a proxy counting as holding none),
    // the one waiting longest.
    auto oldest = entries_.end();
    std::size_t oldest_held = 0;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const Entry& entry = it->second;
        if (entry.live || !entry.waiting_since || (!group.empty() && entry.group != group)) {
            continue;
        }
        const std::size_t held = entry.group == exempt_ ? 0 : groups_[entry.group].requests;
        // Holdings decide first, waiting time only on a tie: a group holding 5 loses a connection
        // before one holding 3, even if the latter's has waited longer.
        if (oldest == entries_.end() || held > oldest_held ||
            (held == oldest_held && *entry.waiting_since < *oldest->second.waiting_since)) {
            oldest = it;
            oldest_held = held;
        }
    }
    if (oldest == entries_.end()) {
        return nullptr;
    }
    std::function<void()> close = std::move(oldest->second.close);
    Counts& counts = groups_[oldest->second.group];
    --counts.requests;
    if (counts.requests == 0 && counts.live == 0) {
        // Must come before the entry is erased, since the key is read from it.
        groups_.erase(oldest->second.group);
    }
    --requests_;
    entries_.erase(oldest);
    return close;
}

std::optional<std::uint64_t> ConnectionTable::admit(const std::string& group,
                                                    std::function<void()> close,
                                                    Clock::time_point now) {
    std::function<void()> taken;
    std::unique_lock lock(mutex_);
    const auto found = groups_.find(group);
    const std::size_t mine = found == groups_.end() ? 0 : found->second.requests;
    // At its own cap a client swaps one connection for another, so the total does not grow and
    // needs no check.
    if (group != exempt_ && mine >= request_caps_.per_client) {
        taken = take_oldest_waiting(group);
        if (!taken) {
            return std::nullopt;
        }
    } else if (requests_ >= request_caps_.total) {
        taken = take_oldest_waiting({});
        if (!taken) {
            return std::nullopt;
        }
    }
    const std::uint64_t id = next_id_++;
    entries_.emplace(id, Entry{group, false, now, std::move(close)});
    ++groups_[group].requests;
    ++requests_;
    // The callback runs unlocked: it may drop the last reference to a connection, whose destructor
    // calls release and would lock this mutex again.
    lock.unlock();
    if (taken) {
        taken();
    }
    return id;
}

void ConnectionTable::waiting(std::uint64_t id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(id); found != entries_.end()) {
        found->second.waiting_since = now;
    }
}

void ConnectionTable::busy(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(id); found != entries_.end()) {
        found->second.waiting_since.reset();
    }
}

bool ConnectionTable::make_live(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.live) {
        // True if already live, false for an unknown id.
        return found != entries_.end();
    }
    Counts& counts = groups_[found->second.group];
    // The exempt group skips only the per-client cap.
    if (live_ >= live_caps_.total ||
        (found->second.group != exempt_ && counts.live >= live_caps_.per_client)) {
        return false;
    }
    found->second.live = true;
    found->second.waiting_since.reset();
    // Turning live frees a request slot.
    --counts.requests;
    ++counts.live;
    --requests_;
    ++live_;
    return true;
}

void ConnectionTable::release(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
        return;  // taken to make room: counted out then
    }
    Counts& counts = groups_[found->second.group];
    if (found->second.live) {
        --counts.live;
        --live_;
    } else {
        --counts.requests;
        --requests_;
    }
    // Dropping empty groups keeps the map from growing with every address seen.
    if (counts.requests == 0 && counts.live == 0) {
        groups_.erase(found->second.group);
    }
    entries_.erase(found);
}

std::size_t ConnectionTable::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ConnectionTable::live() const {
    std::lock_guard lock(mutex_);
    return live_;
}

}  // namespace zemvo::server
