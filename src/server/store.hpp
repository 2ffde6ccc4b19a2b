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
    Stated stated;  // with the game's identity
    // The client (address_group: an IPv6 one by its /64), for the log and the queue's turns.
    std::string source;
};

struct Submitted {
    std::string id;  // the game's entry: this file's, or the first file of the same game
    bool is_new = false;
    std::string state;
};

// What a re-verification found, kept beside the verdict it was held against.
struct Reverified {
    std::string state;  // "" (never re-verified), "same", "differs"
    std::string note;   // what differs
    std::string by;     // the version that re-verified it
    std::string at;
};

struct RecordingInfo {
    std::string id;
    std::string state;  // queued, verified, rejected
    std::string reason;
    bool removed = false;
    std::uint64_t unit_ns = 25'000;
    std::string stated_date;
    std::string submitted_at;
    std::string verified_at;
    std::string verified_by;  // the version whose replay gave the verdict ("" before it was kept)
    std::string copy_of;      // the entry of the same game, when this file is a copy of it
    Reverified reverified;
    std::vector<GameResult> results;
};

struct TableRow {
    std::string id;
    int game = 0;
    int player = 0;
    std::uint16_t score = 0;
    std::optional<std::array<std::uint8_t, 4>> name;
    std::string stated_date;
    std::uint64_t unit_ns = 25'000;
};

// A stored verdict, to be held against a replay by the running version.
struct StoredGame {
    std::int64_t seq = 0;
    std::string id;
    std::string body;
    std::string state;  // verified or rejected
    std::string reason;
    std::vector<GameResult> results;
};

// A queued recording a worker has taken; no other worker gets it until it is finished or
// the worker is gone.
class Claim {
public:
    virtual ~Claim() = default;
    virtual const std::string& id() const = 0;
    virtual const std::string& body() const = 0;
    // Stores the verdict and its entries at once, or not at all, with the version of the
    // replay that gave it (verdict.version).
    virtual void finish(const Verdict& verdict) = 0;
};

// The schema this server reads and writes. A database of an older one is brought up to it
// at open, one migration after another in one transaction; a newer one is refused.
inline constexpr int schema_version = 2;

class Store {
public:
    virtual ~Store() = default;
    // The game's entry when it is stored already (answered as it is, nothing added), or a
    // new one. Throws StoreFull, StoreUnavailable.
    virtual Submitted submit(const NewRecording& recording) = 0;
    virtual std::optional<RecordingInfo> recording(const std::string& id) = 0;
    virtual std::optional<std::string> recording_file(const std::string& id) = 0;
    // The best `limit` entries of the games stated at `unit_ns`, removed ones and copies
    // left out.
    virtual std::vector<TableRow> scores(std::uint64_t unit_ns, int limit) = 0;
    // The delay units that have entries in a table, at most `limit`, those with the most
    // entries first.
    virtual std::vector<std::uint64_t> units(int limit) = 0;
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

    // The stored verdicts after `seq` in the order they came, at most `limit`: the entries
    // of games (no copies), queued ones left out.
    virtual std::vector<StoredGame> stored_after(std::int64_t seq, int limit) = 0;
    // Keeps what re-verifying each game found, in one transaction.
    virtual void keep_reverified(const std::vector<std::pair<std::string, Reverified>>& found) = 0;
    // The games whose re-verification differed from their verdict, in the order they came.
    virtual std::vector<RecordingInfo> differing() = 0;
    virtual std::int64_t differing_count() = 0;
    // What opening the database did to bring its schema up to date (empty: nothing).
    virtual std::vector<std::string> migrated() const = 0;
};

// "sqlite:PATH" or "postgresql://...". `max_pages` bounds an SQLite file (0: no bound).
// Throws std::runtime_error when the database cannot be opened.
std::unique_ptr<Store> open_store(const std::string& url, std::int64_t sqlite_max_pages);

// What migrating a stored file to the schema of game identities and exact units finds of
// it: its game and unit, or (a file today's reader refuses) why it leaves the table.
struct StoredIdentity {
    std::string game;
    std::uint64_t unit_ns = 25'000;
    std::string problem;  // not empty: the file is taken off the table, for this reason
};
StoredIdentity stored_identity(const std::string& body, const std::string& digest);

// The migration to game identities marks each stored file that is not the first of its
// game as a copy of the first (the earliest stays the entry), after `game` is filled in.
// One statement, the same in SQLite and PostgreSQL.
inline constexpr const char* mark_copies_sql =
    "UPDATE recordings SET copy_of = (SELECT f.id FROM recordings f WHERE f.game = "
    "recordings.game ORDER BY f.seq LIMIT 1) WHERE seq > (SELECT min(f.seq) FROM recordings f "
    "WHERE f.game = recordings.game)";

// What a result row's name is stored as: four bytes as 8 hex digits, or empty.
std::string name_hex(const std::optional<std::array<std::uint8_t, 4>>& name);
std::optional<std::array<std::uint8_t, 4>> name_from_hex(const std::string& hex);

}  // namespace zemvo::server
