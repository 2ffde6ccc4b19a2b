// SPDX-License-Identifier: GPL-2.0-or-later
// The embedded database: one file, one connection shared under a lock by the request
// handlers and the workers of this process. Each change is one transaction, so a full disk
// or a kill in the middle leaves the file as it was before it.
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "server/store.hpp"
#include "server/store_sqlite.hpp"

namespace zemvo::server {

namespace {

// The first schema, as the server made it before the schema had a version: a new database
// starts from it too and takes every migration, so that each is run on every database.
constexpr const char* schema_1 = R"(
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

// Game identities (copies answer with their game's entry), the unit exactly (in ns), the
// version that gave each verdict, and what re-verifying found.
constexpr const char* schema_2_columns = R"(
ALTER TABLE recordings ADD COLUMN game TEXT NOT NULL DEFAULT '';
ALTER TABLE recordings ADD COLUMN copy_of TEXT REFERENCES recordings (id);
ALTER TABLE recordings ADD COLUMN unit_ns INTEGER NOT NULL DEFAULT 25000;
ALTER TABLE recordings ADD COLUMN verified_by TEXT NOT NULL DEFAULT '';
ALTER TABLE recordings ADD COLUMN reverify TEXT NOT NULL DEFAULT ''
  CHECK (reverify IN ('', 'same', 'differs'));
ALTER TABLE recordings ADD COLUMN reverify_note TEXT NOT NULL DEFAULT '';
ALTER TABLE recordings ADD COLUMN reverified_by TEXT NOT NULL DEFAULT '';
ALTER TABLE recordings ADD COLUMN reverified_at TEXT NOT NULL DEFAULT '';
)";
// Runs after mark_copies_sql: the unique index allows one row with a null copy_of per game, so it
// could not be built while two files of one game both counted as its entry.
constexpr const char* schema_2_indexes = R"(
ALTER TABLE recordings DROP COLUMN unit_us;
CREATE INDEX recordings_game_seq ON recordings (game, seq);
CREATE UNIQUE INDEX recordings_game ON recordings (game) WHERE copy_of IS NULL;
CREATE INDEX recordings_differing ON recordings (reverify, seq);
CREATE INDEX recordings_unit ON recordings (unit_ns, state);
)";

// An SQL expression spliced into statements as it stands, not a value to bind. The time comes from
// SQLite in UTC, to the second, at a fixed width, so that text order is also time order.
constexpr const char* now_sql = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

// One prepared statement, finalized when it leaves scope. Parameters count from 1 and columns from
// 0, and it must go before the connection it was made on is closed.
class Statement {
public:
    // Only the first statement of the text is compiled, so a script of several goes through
    // SqliteStore::run instead.
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so a caller may bind a temporary such
        // as the result of name_hex.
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
        // A statement that gives no rows does all its work in one step and returns false. Writers
        // ignore the result because a failure, such as a broken constraint, throws instead.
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
        // The message is taken before anything else uses the connection, since SQLite keeps only
        // the text of the latest error.
        const std::string message = std::string("SQLite: ") + sqlite3_errmsg(db_);
        // A file that has reached max_page_count reports SQLITE_FULL just as a full disk does, so
        // both reach the caller as StoreFull.
        if (result == SQLITE_FULL || result == SQLITE_IOERR) {
            throw StoreFull(message);
        }
        // Reached once the busy timeout set on the connection has run out, so the wait has already
        // been made by then.
        if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
            throw StoreUnavailable(message);
        }
        throw std::runtime_error(message);
    }
    // A NULL column and an empty text both come out as an empty string. The text is asked for
    // before its byte count, because fetching it may convert the value, and it is copied because
    // the next step invalidates the pointer.
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(statement_, column);
        return bytes == nullptr
                   ? std::string()
                   : std::string(
                         reinterpret_cast<const char*>(bytes),
                         static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    // A NULL reads as 0, which migrate() relies on for a schema_version table without rows.
    std::int64_t number(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore;

// Holds a recording's place in the store's claimed_ set for as long as it lives; finish() stores
// the verdict but does not give up the place. It keeps a reference to the store, so it must be
// destroyed first.
class SqliteClaim final : public Claim {
public:
    // The claim owns its copy of the file, so a worker can replay it without holding the store's
    // lock or a connection.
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

// Writes go through db_ under mutex_; most reads borrow one of the read-only connections through
// Reading. Claims live only in memory: after a restart, a recording that was claimed but not
// finished is still 'queued' and is handed out again.
class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& path, std::int64_t max_pages) {
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite usually gives a handle even when opening fails, and it holds the error text,
            // so the message is copied before the close. The handle is null only when there was no
            // memory for it.
            const std::string message =
                db_ != nullptr ? sqlite3_errmsg(db_) : std::string("out of memory");
            sqlite3_close(db_);
            throw std::runtime_error("cannot open the SQLite database \"" + path +
                                     "\": " + message);
        }
        // Waits up to 5 seconds for a lock held by another connection or process before giving
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 5000);
        run("PRAGMA journal_mode = WAL");
        // In WAL mode FULL syncs the log at each commit, so a submission that was answered as
        // stored outlasts a power cut.
        run("PRAGMA synchronous = FULL");
        // SQLite leaves foreign keys unchecked unless each connection asks, and ignores this
        // setting inside a transaction, so it must come before migrate() begins one.
        run("PRAGMA foreign_keys = ON");
        migrate();
        // Set after migrate(), so the bound does not stop a migration that needs more pages. The
        // setting belongs to this connection, the only one that writes, and is not kept in the
        // file.
        if (max_pages > 0) {
            run("PRAGMA max_page_count = " + std::to_string(max_pages));
        }
        // Readers of their own: in WAL mode they read while the writer commits, so a read of
        // the table never waits for a submission's sync to the disk.
        for (int i = 0; i < readers; ++i) {
            sqlite3* reader = nullptr;
            // Opened after migrate(), because a read-only connection cannot create the file or its
            // tables. SQLite's own mutex is left out since Reading lends a connection to one
            // holder at a time.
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
    // Closes the readers that are back in the pool, so no Reading may be under way in another
    // thread by now.
    ~SqliteStore() override {
        for (sqlite3* reader : free_readers_) {
            sqlite3_close(reader);
        }
        sqlite3_close(db_);
    }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    Submitted submit(const NewRecording& r) override {
        // Declared before the transaction, so it is released after it: a rollback on an early
        // return or an exception still runs under the lock. Search and insert share one
        // transaction, so two submissions of the same game cannot both find nothing.
        std::lock_guard lock(mutex_);
        Transaction transaction(*this);
        {
            // The game's entry; or this very file, stored before the game had an identity
            // (a copy then answers for the entry it is a copy of).
            Statement existing(db_,
                               "SELECT id, state FROM recordings WHERE game = ? AND "
                               "copy_of IS NULL UNION ALL SELECT coalesce(copy_of, id), state "
                               "FROM recordings WHERE digest = ? LIMIT 1");
            // The two halves catch different cases. A file that migration could not read has the
            // game "unread-" plus its digest, so it is found by digest even when the submitted
            // game differs.
            existing.bind(1, r.stated.game).bind(2, r.digest);
            if (existing.step()) {
                // Returning without a commit lets the transaction roll back, which costs nothing
                // as only a read was made.
                return {existing.text(0), false, existing.text(1)};
            }
        }
        // copy_of is left null, which makes this row the game's entry; the unique index
        // recordings_game would refuse a second one.
        Statement insert(db_, std::string("INSERT INTO recordings (id, digest, game, state, "
                                          "format, unit_ns, stated_date, source, submitted_at) "
                                          "VALUES (?, ?, ?, 'queued', ?, ?, ?, ?, ") +
                                  now_sql + ")");
        insert.bind(1, r.id).bind(2, r.digest).bind(3, r.stated.game);
        insert.bind(4, std::int64_t{r.stated.format});
        insert.bind(5, static_cast<std::int64_t>(r.stated.unit_ns));
        insert.bind(6, r.stated.date).bind(7, r.source);
        insert.step();
        // The file follows its recording because files.id references recordings, and the foreign
        // key is checked as the row goes in.
        Statement file(db_, "INSERT INTO files (id, body) VALUES (?, ?)");
        file.bind(1, r.id).bind(2, r.body);
        file.step();
        transaction.commit();
        return {r.id, true, "queued"};
    }

    std::optional<RecordingInfo> recording(const std::string& id) override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT state, reason, removed, unit_ns, stated_date, submitted_at, "
                        "verified_at, verified_by, coalesce(copy_of, ''), reverify, "
                        "reverify_note, reverified_by, reverified_at FROM recordings "
                        "WHERE id = ?");
        query.bind(1, id);
        if (!query.step()) {
            return std::nullopt;
        }
        RecordingInfo info;
        info.id = id;
        info.state = query.text(0);
        info.reason = query.text(1);
        info.removed = query.number(2) != 0;
        info.unit_ns = static_cast<std::uint64_t>(query.number(3));
        info.stated_date = query.text(4);
        info.submitted_at = query.text(5);
        info.verified_at = query.text(6);
        info.verified_by = query.text(7);
        // The query turns a null copy_of into "", so an entry that is no copy has an empty string
        // here.
        info.copy_of = query.text(8);
        info.reverified = {query.text(9), query.text(10), query.text(11), query.text(12)};
        // The query above still stands on its row, which keeps the connection's read snapshot
        // open. The entries are therefore read from the same state as the verdict, even if a
        // finish() commits in between.
        info.results = results_of(reading.db(), id);
        return info;
    }

    // Looks only at the files table, so the body is returned whatever the recording's state and
    // also after it was removed.
    std::optional<std::string> recording_file(const std::string& id) override {
        Reading reading(*this);
        Statement query(reading.db(), "SELECT body FROM files WHERE id = ?");
        query.bind(1, id);
        if (!query.step()) {
            return std::nullopt;
        }
        return query.text(0);
    }

    // Equal scores are ordered by seq, so the recording stored first ranks higher, then by game
    // and player within it. Entries with a score of 0 are left out, and the unit must match
    // exactly to the nanosecond.
    std::vector<TableRow> scores(std::uint64_t unit_ns, int limit) override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT e.recording_id, e.game, e.player, e.score, e.name, "
                        "r.stated_date, r.unit_ns FROM entries e JOIN recordings r "
                        "ON r.id = e.recording_id WHERE r.state = 'verified' AND "
                        "r.removed = 0 AND r.copy_of IS NULL AND r.unit_ns = ? AND "
                        "e.score > 0 ORDER BY e.score DESC, r.seq, e.game, e.player LIMIT ?");
        query.bind(1, static_cast<std::int64_t>(unit_ns)).bind(2, std::int64_t{limit});
        std::vector<TableRow> rows;
        while (query.step()) {
            rows.push_back({query.text(0), static_cast<int>(query.number(1)),
                            static_cast<int>(query.number(2)),
                            static_cast<std::uint16_t>(query.number(3)),
                            name_from_hex(query.text(4)), query.text(5),
                            static_cast<std::uint64_t>(query.number(6))});
        }
        return rows;
    }

    // Uses the same conditions as scores(), so each unit listed has at least one row there. It
    // counts entries, not recordings: one recording with three scoring entries adds 3. On a tie
    // the smaller unit comes first.
    std::vector<std::uint64_t> units(int limit) override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT r.unit_ns FROM entries e JOIN recordings r ON r.id = "
                        "e.recording_id WHERE r.state = 'verified' AND r.removed = 0 AND "
                        "r.copy_of IS NULL AND e.score > 0 GROUP BY r.unit_ns "
                        "ORDER BY count(*) DESC, r.unit_ns LIMIT ?");
        query.bind(1, std::int64_t{limit});
        std::vector<std::uint64_t> out;
        while (query.step()) {
            out.push_back(static_cast<std::uint64_t>(query.number(0)));
        }
        return out;
    }

    // A claimed recording keeps the state 'queued' until its verdict is stored, so replays under
    // way are counted too. Copies are left out, as claim_next() does not hand them out.
    std::int64_t queue_length() override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT count(*) FROM recordings WHERE state = 'queued' AND "
                        "copy_of IS NULL");
        // count(*) without GROUP BY gives one row even when nothing matches, so the result of the
        // step needs no check.
        query.step();
        return query.number(0);
    }

    std::int64_t queued_from(const std::string& source) override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT count(*) FROM recordings WHERE state = 'queued' "
                        "AND source = ?");
        // The partial index recordings_queued_source covers just the queued rows, so this count
        // stays cheap however many verdicts are stored.
        query.bind(1, source);
        query.step();
        return query.number(0);
    }

    // Only sets a flag and writes the reason to the moderation log: the row, its file and its
    // entries stay, and scores() and units() skip them.
    bool remove(const std::string& id, const std::string& why) override {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this);
        Statement update(db_, "UPDATE recordings SET removed = 1 WHERE id = ?");
        update.bind(1, id);
        update.step();
        // SQLite counts the rows matched, not those whose value changed, so 0 means an unknown id.
        // Removing a recording a second time returns true and is logged again.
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

    // Numbers each source's queued recordings by age and sorts by that number first. If source A
    // has seq 1, 2 and 3 and source B has seq 4, the turns are 1, 2, 3 and 1, so the order is 1,
    // 4, 2, 3.
    std::unique_ptr<Claim> claim_next() override {
        std::lock_guard lock(mutex_);
        Statement query(db_,
                        "SELECT q.id, f.body FROM (SELECT id, seq, row_number() OVER "
                        "(PARTITION BY source ORDER BY seq) AS turn FROM recordings "
                        "WHERE state = 'queued' AND copy_of IS NULL) q JOIN files f ON f.id = q.id "
                        "ORDER BY q.turn, q.seq LIMIT 64");
        while (query.step()) {
            std::string id = query.text(0);
            // Rows claimed earlier are still 'queued' and come back in the query; insert() reports
            // false for them and the loop goes on to the next. mutex_ covers both the query and
            // the set, so two workers cannot take the same id.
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
            // A failing query is itself the answer here, so the exception goes no further.
            return false;
        }
    }

    // Pages by seq: the caller passes the last seq it got. With stored games at 3, 7 and 9 and a
    // limit of 2, asking after 0 gives 3 and 7, and asking after 7 gives 9. Removed games are
    // included.
    std::vector<StoredGame> stored_after(std::int64_t seq, int limit) override {
        Reading reading(*this);
        Statement query(reading.db(),
                        "SELECT r.seq, r.id, f.body, r.state, r.reason FROM recordings r "
                        "JOIN files f ON f.id = r.id WHERE r.seq > ? AND r.state <> 'queued' "
                        "AND r.copy_of IS NULL ORDER BY r.seq LIMIT ?");
        query.bind(1, seq).bind(2, std::int64_t{limit});
        std::vector<StoredGame> out;
        while (query.step()) {
            out.push_back(
                {query.number(0), query.text(1), query.text(2), query.text(3), query.text(4), {}});
        }
        // The results are left empty in the loop above and filled in here, on the same borrowed
        // connection.
        for (StoredGame& game : out) {
            game.results = results_of(reading.db(), game.id);
        }
        return out;
    }

    // Leaves the verdict's own columns alone. An id that is not stored changes no row and is no
    // error, but a state other than "", "same" or "differs" breaks the column's CHECK and rolls
    // back the whole batch.
    void keep_reverified(const std::vector<std::pair<std::string, Reverified>>& found) override {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this);
        for (const auto& [id, reverified] : found) {
            Statement update(db_, std::string("UPDATE recordings SET reverify = ?, "
                                              "reverify_note = ?, reverified_by = ?, "
                                              "reverified_at = ") +
                                      now_sql + " WHERE id = ?");
            update.bind(1, reverified.state).bind(2, reverified.note).bind(3, reverified.by);
            update.bind(4, id);
            update.step();
        }
        transaction.commit();
    }

    std::vector<RecordingInfo> differing() override {
        std::vector<std::string> ids;
        {
            // The connection goes back to the pool before recording() borrows its own. If each
            // thread kept one while waiting for a second, four of them could empty the pool and
            // wait for each other forever.
            Reading reading(*this);
            Statement query(reading.db(),
                            "SELECT id FROM recordings WHERE reverify = 'differs' ORDER BY seq");
            while (query.step()) {
                ids.push_back(query.text(0));
            }
        }
        std::vector<RecordingInfo> out;
        for (const std::string& id : ids) {
            if (auto info = recording(id)) {
                out.push_back(std::move(*info));
            }
        }
        return out;
    }

    std::int64_t differing_count() override {
        Reading reading(*this);
        Statement query(reading.db(), "SELECT count(*) FROM recordings WHERE reverify = 'differs'");
        query.step();
        return query.number(0);
    }

    // Needs no lock, because the list is filled only while the constructor runs.
    std::vector<std::string> migrated() const override { return migrated_; }

    // The update takes effect only on a row that is still 'queued', so the first verdict stands
    // and a later one for the same id changes nothing.
    void finish(const std::string& id, const Verdict& verdict) {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this);
        Statement update(db_, std::string("UPDATE recordings SET state = ?, reason = ?, "
                                          "verified_by = ?, verified_at = ") +
                                  now_sql + " WHERE id = ? AND state = 'queued'");
        update.bind(1, std::string(verdict.verified ? "verified" : "rejected"));
        update.bind(2, verdict.reason).bind(3, verdict.version).bind(4, id);
        update.step();
        // sqlite3_changes must be read before the inserts below replace its count. Without this
        // check a second verdict would insert entries that exist already and break their primary
        // key. A rejected recording gets no entries.
        if (sqlite3_changes(db_) == 1 && verdict.verified) {
            for (const GameResult& result : verdict.results) {
                Statement insert(db_,
                                 "INSERT INTO entries (recording_id, game, player, score, "
                                 "name) VALUES (?, ?, ?, ?, ?)");
                insert.bind(1, id).bind(2, std::int64_t{result.game});
                insert.bind(3, std::int64_t{result.player}).bind(4, std::int64_t{result.score});
                // A result without a name is stored as empty text, which name_from_hex turns back
                // into no name.
                insert.bind(5, name_hex(result.name));
                insert.step();
            }
        }
        transaction.commit();
    }

    // Frees the id in memory only. If finish() stored a verdict, the state keeps the recording out
    // of the queue; if the worker gave up before that, it is still 'queued' and claim_next() can
    // hand it out again.
    void release(const std::string& id) {
        std::lock_guard lock(mutex_);
        claimed_.erase(id);
    }

private:
    // The number of reads that can run at once; a fifth waits in Reading until a connection comes
    // back.
    static constexpr int readers = 4;

    // Takes the caller's connection instead of borrowing another, so a thread that already holds
    // one never waits for a second. The list is empty when no entries are stored for the id.
    static std::vector<GameResult> results_of(sqlite3* db, const std::string& id) {
        Statement games(db,
                        "SELECT game, player, score, name FROM entries "
                        "WHERE recording_id = ? ORDER BY game, player");
        games.bind(1, id);
        std::vector<GameResult> results;
        while (games.step()) {
            results.push_back({static_cast<int>(games.number(0)), static_cast<int>(games.number(1)),
                               static_cast<std::uint16_t>(games.number(2)),
                               name_from_hex(games.text(3))});
        }
        return results;
    }

    // Brings the file's schema up to this server's, in one transaction: a kill in the middle
    // leaves it as it was.
    void migrate() {
        // Takes the write lock before the version is read, so when two processes open the same
        // file, the second waits and then sees the schema the first has left. SQLite's schema
        // changes are part of the transaction like other writes.
        Transaction transaction(*this);
        bool fresh = false;
        {
            // Must be asked before schema_1 runs, since that creates the table this looks for.
            Statement query(db_, "SELECT count(*) FROM sqlite_master WHERE name = 'recordings'");
            query.step();
            fresh = query.number(0) == 0;
        }
        run(schema_1);
        run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        std::int64_t version = 0;
        {
            // Over an empty table max() still gives one row, holding NULL, which number() reads as
            // 0.
            Statement query(db_, "SELECT max(version) FROM schema_version");
            query.step();
            version = query.number(0);
        }
        // Covers a new database and one made before versions were kept: both have the tables of
        // schema_1 by now, so both count as version 1.
        if (version == 0) {
            run("INSERT INTO schema_version (version) VALUES (1)");
            version = 1;
        }
        // Throwing here rolls back the statements above, so a newer database is left as it was.
        if (version > schema_version) {
            throw std::runtime_error("the database's schema is version " + std::to_string(version) +
                                     ", newer than this server's " +
                                     std::to_string(schema_version) +
                                     ": run the zemvo-server that made it, or a later one");
        }
        if (version < 2) {
            migrate_to_2();
        }
        if (fresh) {
            migrated_.clear();  // a new database: nothing was there to change
        }
        // version still holds the number from before the migrations, so the message below can name
        // it: an unversioned database with recordings is reported as brought from version 1 to 2.
        if (version < schema_version) {
            run("UPDATE schema_version SET version = " + std::to_string(schema_version));
        }
        if (version < schema_version && !fresh) {
            // Put in front, so that the summary comes before the details the migration steps have
            // added.
            migrated_.insert(migrated_.begin(), "the schema brought from version " +
                                                    std::to_string(version) + " to " +
                                                    std::to_string(schema_version));
        }
        transaction.commit();
    }

    void migrate_to_2() {
        run(schema_2_columns);
        std::int64_t last = 0;
        for (;;) {
            // Works in batches of 256, so that the bodies of all stored files are never in memory
            // together. The query is finalized before the rows are updated.
            std::vector<std::tuple<std::int64_t, std::string, std::string, std::string>> rows;
            {
                Statement query(db_,
                                "SELECT r.seq, r.id, r.digest, f.body FROM recordings r JOIN "
                                "files f ON f.id = r.id WHERE r.seq > ? ORDER BY r.seq LIMIT 256");
                query.bind(1, last);
                while (query.step()) {
                    rows.emplace_back(query.number(0), query.text(1), query.text(2), query.text(3));
                }
            }
            if (rows.empty()) {
                break;
            }
            for (const auto& [seq, id, digest, body] : rows) {
                // The next batch starts after this seq. AUTOINCREMENT numbers rows from 1, so
                // starting from 0 leaves none out.
                last = seq;
                const StoredIdentity identity = stored_identity(body, digest);
                Statement update(db_, "UPDATE recordings SET game = ?, unit_ns = ? WHERE id = ?");
                update.bind(1, identity.game);
                update.bind(2, static_cast<std::int64_t>(identity.unit_ns)).bind(3, id);
                update.step();
                if (!identity.problem.empty()) {
                    take_off_table(id, "read again to find its game: " + identity.problem);
                }
            }
        }
        // Needs the game of every row filled in first. If seq 1, 4 and 6 hold the same game, 4 and
        // 6 get the id of 1 in copy_of. An unreadable file has a game made of its unique digest,
        // so it is never marked as a copy.
        run(mark_copies_sql);
        {
            Statement copies(db_, "SELECT count(*) FROM recordings WHERE copy_of IS NOT NULL");
            copies.step();
            if (const std::int64_t count = copies.number(0); count > 0) {
                migrated_.push_back(std::to_string(count) +
                                    " stored files found copies of a game stored before them");
            }
        }
        run(schema_2_indexes);
    }

    // Makes the same two writes as remove() but without a transaction of its own, since it runs
    // inside the one migrate() began and SQLite does not nest BEGIN.
    void take_off_table(const std::string& id, const std::string& why) {
        Statement update(db_, "UPDATE recordings SET removed = 1 WHERE id = ?");
        update.bind(1, id);
        update.step();
        Statement log(db_, std::string("INSERT INTO moderation (at, recording_id, why) VALUES (") +
                               now_sql + ", ?, ?)");
        log.bind(1, id).bind(2, why);
        log.step();
        migrated_.push_back(id + " taken off the table: " + why);
    }

    // One of the read connections, for as long as a query takes.
    class Reading {
    public:
        // Blocks until a connection is free, with no time limit, so a thread should hold only one
        // Reading at a time.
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
            // Notified after the lock is released, so the woken thread can take it at once.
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
        // IMMEDIATE takes the write lock at the start, so any wait for another process happens
        // here and not between a read and the write that depends on it. Except in the constructor,
        // the caller must hold mutex_, as a connection has only one transaction at a time.
        explicit Transaction(SqliteStore& store) : store_(store) { store_.run("BEGIN IMMEDIATE"); }
        ~Transaction() {
            if (!done_) {
                // The result is ignored: a destructor should not throw, and after some errors,
                // such as a full disk, SQLite may have rolled back by itself.
                sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit() {
            store_.run("COMMIT");
            // Set only after COMMIT has succeeded; if it throws, the destructor still rolls back.
            done_ = true;
        }

    private:
        SqliteStore& store_;
        bool done_ = false;
    };

    // Runs each statement of a script in turn on the writer's connection, and so suits the schema
    // texts. It takes no parameters, so only SQL made by the server itself belongs here.
    void run(const std::string& sql) {
        char* error = nullptr;
        const int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        if (result != SQLITE_OK) {
            const std::string message = std::string("SQLite: ") + (error ? error : "failed");
            // SQLite allocated this text and it must be freed with its own function, after the
            // copy above was made.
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
    // Holds only the idle connections, under readers_mutex_; one in use belongs to its Reading.
    std::vector<sqlite3*> free_readers_;
    // Ids handed out by claim_next() and not yet released, guarded by mutex_.
    std::set<std::string> claimed_;
    std::vector<std::string> migrated_;
};

// Defined down here because it calls into SqliteStore, which must be complete by then. It runs
// whether or not a verdict was stored.
SqliteClaim::~SqliteClaim() { store_.release(id_); }

void SqliteClaim::finish(const Verdict& verdict) { store_.finish(id_, verdict); }

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path, std::int64_t max_pages) {
    return std::make_unique<SqliteStore>(path, max_pages);
}

}  // namespace zemvo::server
