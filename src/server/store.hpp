// SPDX-License-Identifier: GPL-2.0-or-later
// Where submissions, their verdicts and the table live: SQLite on one machine, PostgreSQL
// for several. Every statement takes its values as parameters, never spliced into SQL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/verify.hpp"

namespace zemvo::server {

// The database cannot take more (a full disk, a quota): the submission is not stored.
class StoreFull : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The database cannot be reached now; the request may be tried again later.
class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct NewRecording {
    std::string id;      // the public id: the first 24 hex digits of the digest
    std::string digest;  // SHA-256 of the body, hex
    std::string body;
    Stated stated;
    // The client (address_group: an IPv6 one by its /64), for the log and the queue's turns.
    std::string source;
};

struct Submitted {
    std::string id;
    bool is_new = false;
    std::string state;
};

struct RecordingInfo {
    std::string id;
    std::string state;  // queued, verified, rejected
    std::string reason;
    bool removed = false;
    unsigned unit_us = 25;
    std::string stated_date;
    std::string submitted_at;
    std::string verified_at;
    std::vector<GameResult> results;
};

struct TableRow {
    std::string id;
    int game = 0;
    int player = 0;
    std::uint16_t score = 0;
    std::optional<std::array<std::uint8_t, 4>> name;
    std::string stated_date;
    unsigned unit_us = 25;
};

// A queued recording a worker has taken; no other worker gets it until it is finished or
// the worker is gone.
class Claim {
public:
    virtual ~Claim() = default;
    virtual const std::string& id() const = 0;
    virtual const std::string& body() const = 0;
    // Stores the verdict and its entries at once, or not at all.
    virtual void finish(const Verdict& verdict) = 0;
};

class Store {
public:
    virtual ~Store() = default;
    // Throws StoreFull, StoreUnavailable.
    virtual Submitted submit(const NewRecording& recording) = 0;
    virtual std::optional<RecordingInfo> recording(const std::string& id) = 0;
    virtual std::optional<std::string> recording_file(const std::string& id) = 0;
    // The best `limit` entries of the games stated at `unit_us`, removed ones left out.
    virtual std::vector<TableRow> scores(unsigned unit_us, int limit) = 0;
    // The delay units that have a table.
    virtual std::vector<unsigned> units() = 0;
    virtual std::int64_t queue_length() = 0;
    // Recordings of `source` waiting for their replay.
    virtual std::int64_t queued_from(const std::string& source) = 0;
    // Takes a submission off the table; false when there is no such id.
    virtual bool remove(const std::string& id, const std::string& why) = 0;
    // The next queued recording, or null when none is waiting. The sources take turns: the
    // first waiting recording of each source before the second of any, so that one client
    // with many queued cannot delay the others by more than the replays under way.
    virtual std::unique_ptr<Claim> claim_next() = 0;
    // A cheap query that says the database answers.
    virtual bool healthy() = 0;
};

// "sqlite:PATH" or "postgresql://...". `max_pages` bounds an SQLite file (0: no bound).
// Throws std::runtime_error when the database cannot be opened.
std::unique_ptr<Store> open_store(const std::string& url, std::int64_t sqlite_max_pages);

// What a result row's name is stored as: four bytes as 8 hex digits, or empty.
std::string name_hex(const std::optional<std::array<std::uint8_t, 4>>& name);
std::optional<std::array<std::uint8_t, 4>> name_from_hex(const std::string& hex);

}  // namespace zemvo::server
