// SPDX-License-Identifier: GPL-2.0-or-later
// The shared database. A request takes a connection from a small pool; a broken connection
// (the database restarted) is dropped and the statement tried once more on a new one. A
// worker's claim holds its row locked in an open transaction: if the process dies, the
// database ends the transaction and the row is queued again for another worker, so no
// game is lost, and none is entered twice, since the entries are written in the same
// transaction that marks the row done.
#include <chrono>
#include <mutex>
#include <pqxx/pqxx>
#include <thread>

#include "server/store.hpp"
#include "server/store_postgres.hpp"

namespace zemvo::server {

namespace {

// The first schema, as the server made it before the schema had a version: a new database
// starts from it too and takes every migration, so that each is run on every database.
constexpr const char* schema_1 = R"(
CREATE TABLE IF NOT EXISTS recordings (
  seq BIGSERIAL PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  digest TEXT NOT NULL UNIQUE,
  body TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('queued', 'verified', 'rejected')),
  reason TEXT NOT NULL DEFAULT '',
  format INTEGER NOT NULL DEFAULT 0,
  unit_us INTEGER NOT NULL,
  stated_date TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT '',
  submitted_at TIMESTAMPTZ NOT NULL DEFAULT now(),
  verified_at TIMESTAMPTZ,
  removed BOOLEAN NOT NULL DEFAULT false
);
CREATE INDEX IF NOT EXISTS recordings_queue ON recordings (state, seq);
CREATE INDEX IF NOT EXISTS recordings_queued_source ON recordings (source) WHERE state = 'queued';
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
  at TIMESTAMPTZ NOT NULL DEFAULT now(),
  recording_id TEXT NOT NULL,
  why TEXT NOT NULL
);
)";

// Game identities (copies answer with their game's entry), the unit exactly (in ns), the
// version that gave each verdict, and what re-verifying found.
constexpr const char* schema_2_columns = R"(
ALTER TABLE recordings ADD COLUMN game TEXT NOT NULL DEFAULT '';
ALTER TABLE recordings ADD COLUMN copy_of TEXT REFERENCES recordings (id);
ALTER TABLE recordings ADD COLUMN unit_ns BIGINT NOT NULL DEFAULT 25000;
ALTER TABLE recordings ADD COLUMN verified_by TEXT NOT NULL DEFAULT '';
ALTER TABLE recordings ADD COLUMN reverify TEXT NOT NULL DEFAULT ''
  CHECK (reverify IN ('', 'same', 'differs'));
ALTER TABLE recordings ADD COLUMN reverify_note TEXT NOT NULL DEFAULT '';
ALTER TABLE recordings ADD COLUMN reverified_by TEXT NOT NULL DEFAULT '';
ALTER TABLE recordings ADD COLUMN reverified_at TIMESTAMPTZ;
)";
// Run after each row has its game and the copies are marked: the unique index on game covers the
// rows without copy_of, and it could not be built while two such rows shared a game. It is also
// what makes a second submission of a game clash in submit().
constexpr const char* schema_2_indexes = R"(
ALTER TABLE recordings DROP COLUMN unit_us;
CREATE INDEX recordings_game_seq ON recordings (game, seq);
CREATE UNIQUE INDEX recordings_game ON recordings (game) WHERE copy_of IS NULL;
CREATE INDEX recordings_differing ON recordings (reverify, seq);
CREATE INDEX recordings_unit ON recordings (unit_ns, state);
)";

// Reads in the caller's transaction. Scores are stored as INTEGER and narrowed to 16 bits here,
// and names are stored as the hex text that finish() writes.
std::vector<GameResult> results_of(pqxx::transaction_base& work, const std::string& id) {
    std::vector<GameResult> results;
    for (const auto& game : work.exec_params("SELECT game, player, score, name FROM entries WHERE "
                                             "recording_id = $1 ORDER BY game, player",
                                             id)) {
        results.push_back({game[0].as<int>(), game[1].as<int>(),
                           static_cast<std::uint16_t>(game[2].as<int>()),
                           name_from_hex(game[3].as<std::string>())});
    }
    return results;
}

// Whether an error says the connection or the server went away (a restart, a shutdown),
// rather than anything about the statement: such a request may be tried again shortly.
bool connection_lost(const pqxx::sql_error& error) {
    // Class 08 holds the connection errors, and 57P covers a shutdown, a crash or a server still
    // starting. The P matters: 57014, a cancelled query, shares the class 57 but says nothing
    // about the connection.
    const std::string& state = error.sqlstate();
    return state.rfind("57P", 0) == 0 || state.rfind("08", 0) == 0;
}

// Builds an SQL expression, not a value: the column is pasted into the statement as it is, so it
// must be a name fixed in the code. A NULL time, such as verified_at of a queued row, becomes an
// empty string.
std::string utc(const std::string& column) {
    return "coalesce(to_char(" + column +
           " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), '')";
}

class PostgresStore;

// Owns a connection and one transaction on it for as long as the worker holds the recording. The
// row lock taken by take() lasts until finish() commits or the claim is destroyed.
class PostgresClaim final : public Claim {
public:
    // The transaction is opened on the member, not on the parameter, which is empty by then; this
    // needs connection_ declared before work_. The same order has the transaction destroyed before
    // its connection.
    PostgresClaim(std::unique_ptr<pqxx::connection> connection)
        : connection_(std::move(connection)), work_(std::make_unique<pqxx::work>(*connection_)) {}
    // An error while rolling back must not leave a destructor, so it is dropped. The connection
    // then closes with the claim and does not go back to the pool.
    ~PostgresClaim() override {
        try {
            work_.reset();  // not committed: the row is queued again
        } catch (const std::exception&) {
        }
    }
    PostgresClaim(const PostgresClaim&) = delete;
    PostgresClaim& operator=(const PostgresClaim&) = delete;
    // Sources take turns, so that one with many files does not hold up the rest: with seq 1, 2 and
    // 3 from one source and 4 from another, the order is 1, 4, 2, 3. SKIP LOCKED passes over rows
    // other workers hold instead of waiting for them. The state is tested on r as well as in the
    // subquery, because PostgreSQL checks r again after locking it, which drops a row that another
    // worker has just finished.
    bool take() {
        const pqxx::result row = work_->exec(
            "SELECT r.id, r.body FROM recordings r JOIN (SELECT id, row_number() OVER "
            "(PARTITION BY source ORDER BY seq) AS turn FROM recordings WHERE state = 'queued' "
            "AND copy_of IS NULL) "
            "q ON q.id = r.id WHERE r.state = 'queued' AND r.copy_of IS NULL ORDER BY q.turn, "
            "r.seq LIMIT 1 "
            "FOR UPDATE OF r SKIP LOCKED");
        // Either nothing is queued or other workers hold all that is.
        if (row.empty()) {
            return false;
        }
        id_ = row[0][0].as<std::string>();
        body_ = row[0][1].as<std::string>();
        return true;
    }
    const std::string& id() const override { return id_; }
    const std::string& body() const override { return body_; }
    // Writes the verdict and the entries, then commits, which shows both at once and releases the
    // row. Nothing is tried again here: the lock belongs to this transaction, and when that is
    // lost the row is free for another worker to claim. A rejected recording gets its state and
    // reason but no entries.
    void finish(const Verdict& verdict) override {
        try {
            const pqxx::result updated = work_->exec_params(
                "UPDATE recordings SET state = $1, reason = $2, verified_by = $3, "
                "verified_at = now() WHERE id = $4 AND state = 'queued'",
                std::string(verdict.verified ? "verified" : "rejected"), verdict.reason,
                verdict.version, id_);
            // The UPDATE matches only a row still queued, so no entries are added for a row that
            // already has its verdict.
            if (updated.affected_rows() == 1 && verdict.verified) {
                for (const GameResult& result : verdict.results) {
                    work_->exec_params(
                        "INSERT INTO entries (recording_id, game, player, score, "
                        "name) VALUES ($1, $2, $3, $4, $5)",
                        id_, result.game, result.player, static_cast<int>(result.score),
                        name_hex(result.name));
                }
            }
            work_->commit();
        } catch (const pqxx::broken_connection& error) {
            throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
        } catch (const pqxx::insufficient_resources& error) {
            // This type derives from sql_error, so its handler has to come before that one.
            throw StoreFull(std::string("PostgreSQL: ") + error.what());
        } catch (const pqxx::sql_error& error) {
            if (connection_lost(error)) {
                throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
            }
            throw;
        }
    }
    // Ends the transaction before handing over the connection it runs on. The claim cannot be used
    // afterwards; claim_next() calls this when take() found nothing.
    std::unique_ptr<pqxx::connection> release_connection() {
        work_.reset();
        return std::move(connection_);
    }

private:
    std::unique_ptr<pqxx::connection> connection_;
    std::unique_ptr<pqxx::work> work_;
    // Copies of the claimed row's columns, filled by take() and empty until then.
    std::string id_;
    std::string body_;
};

// Most calls borrow a connection through with_connection(), which handles retries and turns
// library errors into the store's own. The constructor and claim_next() manage theirs directly.
// Calls may come from several threads: each works on a connection of its own, and migrated_ is
// written only during construction.
class PostgresStore final : public Store {
public:
    explicit PostgresStore(std::string url) : url_(std::move(url)) {
        auto connection = connect();
        pqxx::work work(*connection);
        // Several processes may start at once on a new database.
        work.exec("SELECT pg_advisory_xact_lock(4242001)");
        // The lock lasts until this transaction ends, so a second process waits here and then
        // finds the schema already brought up. PostgreSQL rolls back schema changes too: a
        // migration that throws leaves the database as it was.
        migrate(work);
        work.commit();
        give_back(std::move(connection));
    }

    // Inserts first and looks afterwards, so that two requests with the same game cannot both find
    // it missing and both store it. The boolean in the answer tells a new recording from a known
    // one.
    Submitted submit(const NewRecording& r) override {
        return with_connection([&r](pqxx::connection& c) {
            pqxx::work work(c);
            // With no conflict target, a clash on any unique index (the id, the digest, the
            // game) is a row already there, whoever inserted it first: a file of the same
            // game racing this one waits for that insert's end and is then its copy.
            const pqxx::result inserted = work.exec_params(
                "INSERT INTO recordings (id, digest, game, body, state, format, unit_ns, "
                "stated_date, source) VALUES ($1, $2, $3, $4, 'queued', $5, $6, $7, $8) "
                "ON CONFLICT DO NOTHING RETURNING id",
                r.id, r.digest, r.stated.game, r.body, r.stated.format,
                static_cast<std::int64_t>(r.stated.unit_ns), r.stated.date, r.source);
            // RETURNING gives a row only when this call inserted it; a clash gives none.
            if (!inserted.empty()) {
                work.commit();
                return Submitted{r.id, true, "queued"};
            }
            // The game's entry; or this very file, stored before the game had an identity
            // (a copy then answers for the entry it is a copy of).
            const pqxx::result existing = work.exec_params(
                "(SELECT id, state FROM recordings WHERE game = $1 AND copy_of IS NULL) "
                "UNION ALL (SELECT coalesce(copy_of, id), state FROM recordings WHERE "
                "digest = $2) LIMIT 1",
                r.stated.game, r.digest);
            // Nothing was written on this path. The lookup could see a row committed by a racing
            // request, because at the default isolation level each statement reads what was
            // committed before it began.
            work.commit();
            if (existing.empty()) {
                // The clash was with a row of no such game or file: none is ever deleted,
                // so this cannot be, but a retry is the safe answer to what cannot be.
                throw StoreUnavailable("PostgreSQL: a submission clashed with no row");
            }
            return Submitted{existing[0][0].as<std::string>(), false,
                             existing[0][1].as<std::string>()};
        });
    }

    // Answers for removed recordings and copies too, with the flag or the copied id set, and
    // leaves it to the caller what to show. Columns are read by position, so a change to the
    // SELECT must be matched in the numbers below.
    std::optional<RecordingInfo> recording(const std::string& id) override {
        return with_connection([&id](pqxx::connection& c) -> std::optional<RecordingInfo> {
            pqxx::read_transaction work(c);
            const pqxx::result row = work.exec_params(
                "SELECT state, reason, removed, unit_ns, stated_date, " + utc("submitted_at") +
                    ", " + utc("verified_at") +
                    ", verified_by, coalesce(copy_of, ''), reverify, reverify_note, "
                    "reverified_by, " +
                    utc("reverified_at") + " FROM recordings WHERE id = $1",
                id);
            if (row.empty()) {
                return std::nullopt;
            }
            RecordingInfo info;
            info.id = id;
            info.state = row[0][0].as<std::string>();
            info.reason = row[0][1].as<std::string>();
            info.removed = row[0][2].as<bool>();
            info.unit_ns = row[0][3].as<std::uint64_t>();
            info.stated_date = row[0][4].as<std::string>();
            info.submitted_at = row[0][5].as<std::string>();
            info.verified_at = row[0][6].as<std::string>();
            info.verified_by = row[0][7].as<std::string>();
            info.copy_of = row[0][8].as<std::string>();
            info.reverified = {row[0][9].as<std::string>(), row[0][10].as<std::string>(),
                               row[0][11].as<std::string>(), row[0][12].as<std::string>()};
            info.results = results_of(work, id);
            return info;
        });
    }

    // Looks at the id alone: the file is given whatever the recording's state, removed or not.
    std::optional<std::string> recording_file(const std::string& id) override {
        return with_connection([&id](pqxx::connection& c) -> std::optional<std::string> {
            pqxx::read_transaction work(c);
            const pqxx::result row =
                work.exec_params("SELECT body FROM recordings WHERE id = $1", id);
            if (row.empty()) {
                return std::nullopt;
            }
            return row[0][0].as<std::string>();
        });
    }

    // Lists entries of verified recordings that are neither removed nor copies, for exactly this
    // unit. Equal scores go to the recording stored first, then by game and player, which keeps
    // the order the same from call to call.
    std::vector<TableRow> scores(std::uint64_t unit_ns, int limit) override {
        return with_connection([unit_ns, limit](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            std::vector<TableRow> rows;
            for (const auto& row : work.exec_params(
                     "SELECT e.recording_id, e.game, e.player, e.score, e.name, r.stated_date, "
                     "r.unit_ns FROM entries e JOIN recordings r ON r.id = e.recording_id "
                     "WHERE r.state = 'verified' AND NOT r.removed AND r.copy_of IS NULL AND "
                     "r.unit_ns = $1 AND e.score > 0 ORDER BY e.score DESC, r.seq, e.game, "
                     "e.player LIMIT $2",
                     static_cast<std::int64_t>(unit_ns), limit)) {
                rows.push_back({row[0].as<std::string>(), row[1].as<int>(), row[2].as<int>(),
                                static_cast<std::uint16_t>(row[3].as<int>()),
                                name_from_hex(row[4].as<std::string>()), row[5].as<std::string>(),
                                row[6].as<std::uint64_t>()});
            }
            return rows;
        });
    }

    // Uses the same conditions as scores(), so a unit returned here has at least one row to show
    // there. The unit with the most entries comes first, counting entries and not recordings; on a
    // tie the smaller unit leads, so 20000 comes before 25000 when both have three.
    std::vector<std::uint64_t> units(int limit) override {
        return with_connection([limit](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            std::vector<std::uint64_t> out;
            for (const auto& row :
                 work.exec_params("SELECT r.unit_ns FROM entries e JOIN recordings r ON r.id = "
                                  "e.recording_id WHERE r.state = 'verified' AND NOT r.removed AND "
                                  "r.copy_of IS NULL AND e.score > 0 GROUP BY r.unit_ns "
                                  "ORDER BY count(*) DESC, r.unit_ns LIMIT $1",
                                  limit)) {
                out.push_back(row[0].as<std::uint64_t>());
            }
            return out;
        });
    }

    // Leaves out copies, as take() does not claim them. A recording being replayed still counts,
    // since its row stays queued until finish() commits.
    std::int64_t queue_length() override {
        return with_connection([](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            return work
                .exec1(
                    "SELECT count(*) FROM recordings WHERE state = 'queued' AND "
                    "copy_of IS NULL")[0]
                .as<std::int64_t>();
        });
    }

    // Counts all queued rows of the source, including those a worker is replaying now. The partial
    // index on source covers just the queued rows, which keeps this cheap as the table grows.
    std::int64_t queued_from(const std::string& source) override {
        return with_connection([&source](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            return work
                .exec_params1(
                    "SELECT count(*) FROM recordings WHERE state = 'queued' AND "
                    "source = $1",
                    source)[0]
                .as<std::int64_t>();
        });
    }

    // Only marks the row: the file and its entries stay, and scores() and units() pass over them.
    // The mark and its reason are committed together. An unknown id returns false and writes
    // nothing; removing the same id again returns true and adds another moderation row.
    bool remove(const std::string& id, const std::string& why) override {
        return with_connection([&id, &why](pqxx::connection& c) {
            pqxx::work work(c);
            const pqxx::result updated =
                work.exec_params("UPDATE recordings SET removed = true WHERE id = $1", id);
            if (updated.affected_rows() == 0) {
                return false;
            }
            work.exec_params("INSERT INTO moderation (recording_id, why) VALUES ($1, $2)", id, why);
            work.commit();
            return true;
        });
    }

    // Does not use with_connection(), because the claim's transaction has to stay open after this
    // returns. The claim owns the connection from the start, so an exception on the way closes it.
    // A null result means there is nothing to claim now.
    std::unique_ptr<Claim> claim_next() override {
        std::unique_ptr<pqxx::connection> connection;
        try {
            connection = take();
            auto claim = std::make_unique<PostgresClaim>(std::move(connection));
            if (claim->take()) {
                return claim;
            }
            // With no row locked, the connection can serve other calls again.
            give_back(claim->release_connection());
            return nullptr;
        } catch (const pqxx::broken_connection& error) {
            throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
        }
    }

    // Goes through with_connection(), so one stale pooled connection does not make the database
    // look down: the query is tried a second time. Any exception counts as unhealthy instead of
    // reaching the caller.
    bool healthy() override {
        try {
            return with_connection([](pqxx::connection& c) {
                pqxx::nontransaction work(c);
                return work.exec1("SELECT 1")[0].as<int>() == 1;
            });
        } catch (const std::exception&) {
            return false;
        }
    }

    // A page of finished recordings in seq order; the caller passes the last seq it got to have
    // the next page. With rows 3, 5 and 9 and a limit of 2, after 0 gives 3 and 5, after 5 gives
    // 9, and after 9 an empty list, which is the end.
    std::vector<StoredGame> stored_after(std::int64_t seq, int limit) override {
        return with_connection([seq, limit](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            std::vector<StoredGame> out;
            for (const auto& row :
                 work.exec_params("SELECT seq, id, body, state, reason FROM recordings WHERE "
                                  "seq > $1 AND state <> 'queued' AND copy_of IS NULL "
                                  "ORDER BY seq LIMIT $2",
                                  seq, limit)) {
                out.push_back({row[0].as<std::int64_t>(),
                               row[1].as<std::string>(),
                               row[2].as<std::string>(),
                               row[3].as<std::string>(),
                               row[4].as<std::string>(),
                               {}});
            }
            // The results were left empty above and are filled by one more query for each game.
            for (StoredGame& game : out) {
                game.results = results_of(work, game.id);
            }
            return out;
        });
    }

    // Stores a whole batch or none of it. Only the reverify columns change; the verdict and the
    // entries stay as they were. Running it again after a lost connection writes the same
    // findings, with a later time.
    void keep_reverified(const std::vector<std::pair<std::string, Reverified>>& found) override {
        with_connection([&found](pqxx::connection& c) {
            pqxx::work work(c);
            for (const auto& [id, reverified] : found) {
                work.exec_params(
                    "UPDATE recordings SET reverify = $1, reverify_note = $2, "
                    "reverified_by = $3, reverified_at = now() WHERE id = $4",
                    reverified.state, reverified.note, reverified.by, id);
            }
            work.commit();
            // with_connection() keeps the action's result in a variable, so the action cannot
            // return void; the 0 is ignored.
            return 0;
        });
    }

    // Collects the ids first and gives the connection back before recording() borrows one for each
    // id, so this call does not hold two at once.
    std::vector<RecordingInfo> differing() override {
        const auto ids = with_connection([](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            std::vector<std::string> out;
            for (const auto& row : work.exec("SELECT id FROM recordings WHERE reverify = "
                                             "'differs' ORDER BY seq")) {
                out.push_back(row[0].as<std::string>());
            }
            return out;
        });
        std::vector<RecordingInfo> out;
        for (const std::string& id : ids) {
            if (auto info = recording(id)) {
                out.push_back(std::move(*info));
            }
        }
        return out;
    }

    std::int64_t differing_count() override {
        return with_connection([](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            return work.exec1("SELECT count(*) FROM recordings WHERE reverify = 'differs'")[0]
                .as<std::int64_t>();
        });
    }

    // Empty for a new database and for one already at this server's version.
    std::vector<std::string> migrated() const override { return migrated_; }

private:
    // Brings the database's schema up to this server's, in the caller's transaction (which
    // holds the lock that keeps other processes out meanwhile).
    void migrate(pqxx::work& work) {
        // Has to be asked before schema_1 runs, which would create the table; to_regclass gives
        // NULL for a name that does not exist.
        const bool fresh = work.exec1("SELECT to_regclass('recordings') IS NULL")[0].as<bool>();
        work.exec(schema_1);
        work.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        auto version =
            work.exec1("SELECT coalesce(max(version), 0) FROM schema_version")[0].as<int>();
        // No version row means a new database or one made before versions were kept. Both have the
        // first schema by now, so both count as version 1.
        if (version == 0) {
            work.exec("INSERT INTO schema_version (version) VALUES (1)");
            version = 1;
        }
        // Thrown before any migration runs; the caller's transaction is then rolled back, and the
        // newer database is left untouched.
        if (version > schema_version) {
            throw std::runtime_error("the database's schema is version " + std::to_string(version) +
                                     ", newer than this server's " +
                                     std::to_string(schema_version) +
                                     ": run the zemvo-server that made it, or a later one");
        }
        // `version` keeps the number found at the start, as the tests and the message below depend
        // on it. A later migration belongs after this one, with a test of its own.
        if (version < 2) {
            migrate_to_2(work);
        }
        if (fresh) {
            migrated_.clear();  // a new database: nothing was there to change
        }
        if (version < schema_version) {
            // The table holds a single row, so the UPDATE needs no condition.
            work.exec_params("UPDATE schema_version SET version = $1", schema_version);
        }
        if (version < schema_version && !fresh) {
            // Put in front, so that the summary comes before the lines migrate_to_2() added for
            // single recordings.
            migrated_.insert(migrated_.begin(), "the schema brought from version " +
                                                    std::to_string(version) + " to " +
                                                    std::to_string(schema_version));
        }
    }

    // Adds the columns, fills them from the stored files, marks the copies and only then builds
    // the indexes; each step needs the one before it.
    void migrate_to_2(pqxx::work& work) {
        // The columns that may not be NULL have defaults, so rows already stored are accepted; the
        // loop then gives each its own game and unit.
        work.exec(schema_2_columns);
        std::int64_t last = 0;
        // Goes by seq in batches of 256, so that not all the bodies are in memory at once: 600
        // rows are read as 256, 256 and 88, and an empty batch ends the loop. Starting after 0
        // misses nothing, since the sequence begins at 1.
        for (;;) {
            const pqxx::result rows = work.exec_params(
                "SELECT seq, id, digest, body FROM recordings WHERE seq > $1 ORDER BY seq "
                "LIMIT 256",
                last);
            if (rows.empty()) {
                break;
            }
            for (const auto& row : rows) {
                last = row[0].as<std::int64_t>();
                const std::string id = row[1].as<std::string>();
                const StoredIdentity identity =
                    stored_identity(row[3].as<std::string>(), row[2].as<std::string>());
                work.exec_params("UPDATE recordings SET game = $1, unit_ns = $2 WHERE id = $3",
                                 identity.game, static_cast<std::int64_t>(identity.unit_ns), id);
                // A file that cannot be read again as it should is kept but marked removed, with
                // the reason in the moderation table and in the lines the operator sees.
                if (!identity.problem.empty()) {
                    const std::string why = "read again to find its game: " + identity.problem;
                    work.exec_params("UPDATE recordings SET removed = true WHERE id = $1", id);
                    work.exec_params("INSERT INTO moderation (recording_id, why) VALUES ($1, $2)",
                                     id, why);
                    migrated_.push_back(id);
                    migrated_.back().append(" taken off the table: ").append(why);
                }
            }
        }
        // Must leave at most one row without copy_of for each game, or the unique index below
        // fails and the whole migration is rolled back.
        work.exec(mark_copies_sql);
        if (const auto count =
                work.exec1("SELECT count(*) FROM recordings WHERE copy_of IS NOT NULL")[0]
                    .as<std::int64_t>();
            count > 0) {
            migrated_.push_back(std::to_string(count) +
                                " stored files found copies of a game stored before them");
        }
        work.exec(schema_2_indexes);
    }

    std::unique_ptr<pqxx::connection> connect() {
        try {
            return std::make_unique<pqxx::connection>(url_);
        } catch (const pqxx::broken_connection& error) {
            throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
        }
    }
    // Gives the connection returned last, discarding closed ones on the way. A new one is opened
    // outside the lock, so that a slow connect does not hold up other threads. is_open() knows
    // only what this side has noticed: a connection the server has cut can still look open, which
    // is why with_connection() tries twice.
    std::unique_ptr<pqxx::connection> take() {
        {
            std::lock_guard lock(mutex_);
            while (!pool_.empty()) {
                auto connection = std::move(pool_.back());
                pool_.pop_back();
                if (connection->is_open()) {
                    return connection;
                }
            }
        }
        return connect();
    }
    // Drops a null or closed connection. The limit of 16 is on idle connections, not on those in
    // use: under load more may be open, and the surplus closes as it comes back.
    void give_back(std::unique_ptr<pqxx::connection> connection) {
        if (!connection || !connection->is_open()) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (pool_.size() < 16) {
            pool_.push_back(std::move(connection));
        }
    }

    // Runs `action` on a pooled connection; a connection found broken is dropped and the
    // action tried once more on a new one.
    template <typename Action>
    auto with_connection(Action&& action) -> decltype(action(std::declval<pqxx::connection&>())) {
        // Each pass ends in a return or a throw, or falls out of a handler into the second
        // attempt. An action may therefore run twice, so it must do its work in one transaction of
        // its own, which is rolled back when the first attempt fails before its commit.
        for (int attempt = 0;; ++attempt) {
            std::unique_ptr<pqxx::connection> connection = take();
            try {
                // The action's transaction is a local of the action and has ended by the time this
                // returns, so the connection goes back to the pool with nothing open on it.
                auto result = action(*connection);
                give_back(std::move(connection));
                return result;
            } catch (const pqxx::broken_connection& error) {
                // On the first attempt this falls through to the loop; the connection was not
                // given back, so it closes here.
                if (attempt == 1) {
                    throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
                }
            } catch (const pqxx::insufficient_resources& error) {
                // The server did answer, so the connection is still good. A second try at once
                // would meet the same shortage, such as a full disk, so there is none.
                give_back(std::move(connection));
                throw StoreFull(std::string("PostgreSQL: ") + error.what());
            } catch (const pqxx::sql_error& error) {
                // A server shutting down answers with an error before it closes.
                if (!connection_lost(error)) {
                    // An error about the statement itself would come back on any connection, so it
                    // goes to the caller unchanged.
                    give_back(std::move(connection));
                    throw;
                }
                if (attempt == 1) {
                    throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
                }
            } catch (const pqxx::in_doubt_error& error) {
                // The connection went during a commit: whether it was stored is unknown, and
                // a retry finds out (the same game answers with its entry).
                throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
            } catch (const pqxx::failure& error) {
                // Whatever else libpqxx says of a connection that is no longer open ("not
                // connected", a transaction whose end is unknown) is the database gone.
                if (connection->is_open()) {
                    give_back(std::move(connection));
                    throw;
                }
                if (attempt == 1) {
                    throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
                }
            }
        }
    }

    // Kept after construction because connect() needs it whenever the pool has nothing to give.
    std::string url_;
    std::vector<std::string> migrated_;
    // Guards pool_ alone, and is not held while a statement runs.
    std::mutex mutex_;
    // Idle connections only; one in use belongs to the call or the claim that took it.
    std::vector<std::unique_ptr<pqxx::connection>> pool_;
};

}  // namespace

// Rewords only a failure to reach the database at the start. Other errors, such as the refusal of
// a newer schema, pass through with their own message.
std::unique_ptr<Store> open_postgres_store(const std::string& url) {
    try {
        return std::make_unique<PostgresStore>(url);
    } catch (const StoreUnavailable& error) {
        throw std::runtime_error(std::string("cannot connect to the database: ") + error.what());
    }
}

}  // namespace zemvo::server
