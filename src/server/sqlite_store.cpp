// SPDX-License-Identifier: GPL-2.0-or-later
// The embedded database: one file, one connection shared under a lock by the request
// handlers and the workers of this process. Each change is one transaction, so a full disk
// or a kill in the middle leaves the file as it was before it.
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "server/store.hpp"
#include "server/store_sqlite.hpp"

namespace zemvo::server {

namespace {

constexpr const char* schema = R"(
CREATE TABLE IF NOT EXISTS recordings (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  digest TEXT NOT NULL UNIQUE,
  state TEXT NOT NULL CHECK (state IN ('queued', 'verified', 'rejected')),
  reason TEXT NOT NULL DEFAULT '',
  format INTEGER NOT NULL DEFAULT 0,
  unit_us INTEGER NOT NULL,
  stated_date TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT '',
  submitted_at TEXT NOT NULL,
  verified_at TEXT NOT NULL DEFAULT '',
  removed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS recordings_queue ON recordings (state, seq);
CREATE INDEX IF NOT EXISTS recordings_queued_source ON recordings (source) WHERE state = 'queued';
-- The files apart from their rows: a query over the rows never walks a file's pages.
CREATE TABLE IF NOT EXISTS files (
  id TEXT PRIMARY KEY REFERENCES recordings (id),
  body TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS entries (
  recording_id TEXT NOT NULL REFERENCES recordings (id),
  game INTEGER NOT NULL,
  player INTEGER NOT NULL,
  score INTEGER NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (recording_id, game, player)
);
CREATE INDEX IF NOT EXISTS entries_score ON entries (score DESC);
CREATE TABLE IF NOT EXISTS moderation (
  at TEXT NOT NULL,
  recording_id TEXT NOT NULL,
  why TEXT NOT NULL
);
)";

constexpr const char* now_sql = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    // True while there is a row.
    bool step() {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) {
            return true;
        }
        if (result == SQLITE_DONE) {
            return false;
        }
        fail(result);
    }
    [[noreturn]] void fail(int result) {
        const std::string message = std::string("SQLite: ") + sqlite3_errmsg(db_);
        if (result == SQLITE_FULL || result == SQLITE_IOERR) {
            throw StoreFull(message);
        }
        if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
            throw StoreUnavailable(message);
        }
        throw std::runtime_error(message);
    }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(statement_, column);
        return bytes == nullptr
                   ? std::string()
                   : std::string(
                         reinterpret_cast<const char*>(bytes),
                         static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    std::int64_t number(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore;

class SqliteClaim final : public Claim {
public:
    SqliteClaim(SqliteStore& store, std::string id, std::string body)
        : store_(store), id_(std::move(id)), body_(std::move(body)) {}
    ~SqliteClaim() override;
    SqliteClaim(const SqliteClaim&) = delete;
    SqliteClaim& operator=(const SqliteClaim&) = delete;
    const std::string& id() const override { return id_; }
    const std::string& body() const override { return body_; }
    void finish(const Verdict& verdict) override;

private:
    SqliteStore& store_;
    std::string id_;
    std::string body_;
};

class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& path, std::int64_t max_pages) {
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string message =
                db_ != nullptr ? sqlite3_errmsg(db_) : std::string("out of memory");
            sqlite3_close(db_);
            throw std::runtime_error("cannot open the SQLite database \"" + path +
                                     "\": " + message);
        }
        sqlite3_busy_timeout(db_, 5000);
        run("PRAGMA journal_mode = WAL");
        run("PRAGMA synchronous = FULL");
        run("PRAGMA foreign_keys = ON");
        run(schema);
        if (max_pages > 0) {
            run("PRAGMA max_page_count = " + std::to_string(max_pages));
        }
        // Readers of their own: in WAL mode they read while the writer commits, so a read of
        // the table never waits for a submission's sync to the disk.
        for (int i = 0; i < readers; ++i) {
            sqlite3* reader = nullptr;
            if (sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK) {
                sqlite3_close(reader);
                throw std::runtime_error("cannot open the SQLite database \"" + path +
                                         "\" to read");
            }
            sqlite3_busy_timeout(reader, 5000);
            free_readers_.push_back(reader);
        }
    }
    ~SqliteStore() override {
        for (sqlite3* reader : free_readers_) {
            sqlite3_close(reader);
        }
        sqlite3_close(db_);
    }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    Submitted submit(const NewRecording& r) override {
        std::lock_guard lock(mutex_);
        {
            Statement existing(db_, "SELECT id, state FROM recordings WHERE digest = ?");
            existing.bind(1, r.digest);
            if (existing.step()) {
                return {existing.text(0), false, existing.text(1)};
            }
        }
        Transaction transaction(*this);
        Statement insert(db_, std::string("INSERT INTO recordings (id, digest, state, format, "
                                          "unit_us, stated_date, source, submitted_at) "
                                          "VALUES (?, ?, 'queued', ?, ?, ?, ?, ") +
                                  now_sql + ")");
        insert.bind(1, r.id).bind(2, r.digest);
        insert.bind(3, std::int64_t{r.stated.format}).bind(4, std::int64_t{r.stated.unit_us});
        insert.bind(5, r.stated.date).bind(6, r.source);
        insert.step();
        Statement file(db_, "INSERT INTO files (id, body) VALUES (?, ?)");
        file.bind(1, r.id).bind(2, r.body);
        file.step();
        transaction.commit();
        return {r.id, true, "queued"};
    }

    std::optional<RecordingInfo> recording(const std::string& id) override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT state, reason, removed, unit_us, stated_date, submitted_at, "
                        "verified_at FROM recordings WHERE id = ?");
        query.bind(1, id);
        if (!query.step()) {
            return std::nullopt;
        }
        RecordingInfo info;
        info.id = id;
        info.state = query.text(0);
        info.reason = query.text(1);
        info.removed = query.number(2) != 0;
        info.unit_us = static_cast<unsigned>(query.number(3));
        info.stated_date = query.text(4);
        info.submitted_at = query.text(5);
        info.verified_at = query.text(6);
        Statement games(reading.db(),
                        "SELECT game, player, score, name FROM entries "
                        "WHERE recording_id = ? ORDER BY game, player");
        games.bind(1, id);
        while (games.step()) {
            info.results.push_back(
                {static_cast<int>(games.number(0)), static_cast<int>(games.number(1)),
                 static_cast<std::uint16_t>(games.number(2)), name_from_hex(games.text(3))});
        }
        return info;
    }

    std::optional<std::string> recording_file(const std::string& id) override {
        Reading reading(*this);
        Statement query(reading.db(), "SELECT body FROM files WHERE id = ?");
        query.bind(1, id);
        if (!query.step()) {
            return std::nullopt;
        }
        return query.text(0);
    }

    std::vector<TableRow> scores(unsigned unit_us, int limit) override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT e.recording_id, e.game, e.player, e.score, e.name, "
                        "r.stated_date, r.unit_us FROM entries e JOIN recordings r "
                        "ON r.id = e.recording_id WHERE r.state = 'verified' AND "
                        "r.removed = 0 AND r.unit_us = ? AND e.score > 0 "
                        "ORDER BY e.score DESC, r.seq, e.game, e.player LIMIT ?");
        query.bind(1, std::int64_t{unit_us}).bind(2, std::int64_t{limit});
        std::vector<TableRow> rows;
        while (query.step()) {
            rows.push_back({query.text(0), static_cast<int>(query.number(1)),
                            static_cast<int>(query.number(2)),
                            static_cast<std::uint16_t>(query.number(3)),
                            name_from_hex(query.text(4)), query.text(5),
                            static_cast<unsigned>(query.number(6))});
        }
        return rows;
    }

    std::vector<unsigned> units() override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT DISTINCT unit_us FROM recordings WHERE state = 'verified' "
                        "AND removed = 0 ORDER BY unit_us");
        std::vector<unsigned> out;
        while (query.step()) {
            out.push_back(static_cast<unsigned>(query.number(0)));
        }
        return out;
    }

    std::int64_t queue_length() override {
        Reading reading(*this);
        Statement query(reading.db(), "SELECT count(*) FROM recordings WHERE state = 'queued'");
        query.step();
        return query.number(0);
    }

    std::int64_t queued_from(const std::string& source) override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT count(*) FROM recordings WHERE state = 'queued' "
                        "AND source = ?");
        query.bind(1, source);
        query.step();
        return query.number(0);
    }

    bool remove(const std::string& id, const std::string& why) override {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this);
        Statement update(db_, "UPDATE recordings SET removed = 1 WHERE id = ?");
        update.bind(1, id);
        update.step();
        if (sqlite3_changes(db_) == 0) {
            return false;
        }
        Statement log(db_, std::string("INSERT INTO moderation (at, recording_id, why) "
                                       "VALUES (") +
                               now_sql + ", ?, ?)");
        log.bind(1, id).bind(2, why);
        log.step();
        transaction.commit();
        return true;
    }

    std::unique_ptr<Claim> claim_next() override {
        std::lock_guard lock(mutex_);
        Statement query(db_,
                        "SELECT q.id, f.body FROM (SELECT id, seq, row_number() OVER "
                        "(PARTITION BY source ORDER BY seq) AS turn FROM recordings "
                        "WHERE state = 'queued') q JOIN files f ON f.id = q.id "
                        "ORDER BY q.turn, q.seq LIMIT 64");
        while (query.step()) {
            std::string id = query.text(0);
            if (claimed_.insert(id).second) {
                return std::make_unique<SqliteClaim>(*this, std::move(id), query.text(1));
            }
        }
        return nullptr;
    }

    bool healthy() override {
        Reading reading(*this);
        try {
            Statement query(reading.db(), "SELECT 1");
            return query.step();
        } catch (const std::exception&) {
            return false;
        }
    }

    void finish(const std::string& id, const Verdict& verdict) {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this);
        Statement update(db_, std::string("UPDATE recordings SET state = ?, reason = ?, "
                                          "verified_at = ") +
                                  now_sql + " WHERE id = ? AND state = 'queued'");
        update.bind(1, std::string(verdict.verified ? "verified" : "rejected"));
        update.bind(2, verdict.reason).bind(3, id);
        update.step();
        if (sqlite3_changes(db_) == 1 && verdict.verified) {
            for (const GameResult& result : verdict.results) {
                Statement insert(db_,
                                 "INSERT INTO entries (recording_id, game, player, score, "
                                 "name) VALUES (?, ?, ?, ?, ?)");
                insert.bind(1, id).bind(2, std::int64_t{result.game});
                insert.bind(3, std::int64_t{result.player}).bind(4, std::int64_t{result.score});
                insert.bind(5, name_hex(result.name));
                insert.step();
            }
        }
        transaction.commit();
    }

    void release(const std::string& id) {
        std::lock_guard lock(mutex_);
        claimed_.erase(id);
    }

private:
    static constexpr int readers = 4;

    // One of the read connections, for as long as a query takes.
    class Reading {
    public:
        explicit Reading(SqliteStore& store) : store_(store) {
            std::unique_lock lock(store_.readers_mutex_);
            store_.reader_free_.wait(lock, [this] { return !store_.free_readers_.empty(); });
            db_ = store_.free_readers_.back();
            store_.free_readers_.pop_back();
        }
        ~Reading() {
            {
                std::lock_guard lock(store_.readers_mutex_);
                store_.free_readers_.push_back(db_);
            }
            store_.reader_free_.notify_one();
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        sqlite3* db() const { return db_; }

    private:
        SqliteStore& store_;
        sqlite3* db_ = nullptr;
    };

    // A transaction that rolls back unless committed.
    class Transaction {
    public:
        explicit Transaction(SqliteStore& store) : store_(store) { store_.run("BEGIN IMMEDIATE"); }
        ~Transaction() {
            if (!done_) {
                sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit() {
            store_.run("COMMIT");
            done_ = true;
        }

    private:
        SqliteStore& store_;
        bool done_ = false;
    };

    void run(const std::string& sql) {
        char* error = nullptr;
        const int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        if (result != SQLITE_OK) {
            const std::string message = std::string("SQLite: ") + (error ? error : "failed");
            sqlite3_free(error);
            if (result == SQLITE_FULL || result == SQLITE_IOERR) {
                throw StoreFull(message);
            }
            throw std::runtime_error(message);
        }
    }

    sqlite3* db_ = nullptr;
    std::mutex mutex_;  // the writer's
    std::mutex readers_mutex_;
    std::condition_variable reader_free_;
    std::vector<sqlite3*> free_readers_;
    std::set<std::string> claimed_;
};

SqliteClaim::~SqliteClaim() { store_.release(id_); }

void SqliteClaim::finish(const Verdict& verdict) { store_.finish(id_, verdict); }

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path, std::int64_t max_pages) {
    return std::make_unique<SqliteStore>(path, max_pages);
}

}  // namespace zemvo::server
