// SPDX-License-Identifier: GPL-2.0-or-later
// Who holds the server's connections: caps in all and per client (address_group), below the
// file limit, so that a crowd of idle connections can never take the descriptors a new
// client needs. Two kinds of connection have caps of their own: a request connection (one
// HTTP request after another) and a live one (long-lived, for watching games as they are
// played), so that neither kind can crowd out the other.
//
// When a new request connection finds its client's cap or the total cap reached, the
// connection that has waited longest for its next request is closed to make room: of the
// client itself at its own cap, else of the client holding most connections. A connection
// in the middle of a request, or a live one, is never taken; with none to take, the new
// connection is closed at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zemvo::server {

struct ConnectionCaps {
    std::size_t total = 0;
    std::size_t per_client = 0;
};

class ConnectionTable {
public:
    using Clock = std::chrono::steady_clock;
    // `exempt`: a group with no cap of its own (a trusted reverse proxy, whose connections
    // carry many clients); it still counts in the totals.
    ConnectionTable(ConnectionCaps requests, ConnectionCaps live, std::string exempt = {});

    // A new request connection of `group`, waiting for its first request. Its id, or none
    // when it must be closed at once. `close` is called (once, from any thread) should the
    // table take the connection later to make room.
    std::optional<std::uint64_t> admit(const std::string& group, std::function<void()> close,
                                       Clock::time_point now = Clock::now());
    // The connection waits for a request (it may be taken), or has one under way (it may not).
    void waiting(std::uint64_t id, Clock::time_point now = Clock::now());
    void busy(std::uint64_t id);
    // The connection turns live, under the live caps; false when they are reached (it stays
    // a request connection).
    bool make_live(std::uint64_t id);
    void release(std::uint64_t id);

    std::size_t requests() const;
    std::size_t live() const;
    const ConnectionCaps& request_caps() const { return request_caps_; }

private:
    struct Entry {
        std::string group;
        bool live = false;
        std::optional<Clock::time_point> waiting_since;
        std::function<void()> close;
    };
    struct Counts {
        std::size_t requests = 0;
        std::size_t live = 0;
    };
    // The request connection of `group` (any group when empty) waiting longest, taken out.
    std::function<void()> take_oldest_waiting(const std::string& group);

    ConnectionCaps request_caps_;
    ConnectionCaps live_caps_;
    std::string exempt_;
    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::unordered_map<std::string, Counts> groups_;
    std::size_t requests_ = 0;
    std::size_t live_ = 0;
};

}  // namespace zemvo::server
