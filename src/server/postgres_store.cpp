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

constexpr const char* schema = R"(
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

std::string utc(const std::string& column) {
    return "coalesce(to_char(" + column +
           " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), '')";
}

class PostgresStore;

class PostgresClaim final : public Claim {
public:
    PostgresClaim(std::unique_ptr<pqxx::connection> connection)
        : connection_(std::move(connection)), work_(std::make_unique<pqxx::work>(*connection_)) {}
    ~PostgresClaim() override {
        try {
            work_.reset();  // not committed: the row is queued again
        } catch (const std::exception&) {
        }
    }
    PostgresClaim(const PostgresClaim&) = delete;
    PostgresClaim& operator=(const PostgresClaim&) = delete;
    bool take() {
        const pqxx::result row = work_->exec(
            "SELECT r.id, r.body FROM recordings r JOIN (SELECT id, row_number() OVER "
            "(PARTITION BY source ORDER BY seq) AS turn FROM recordings WHERE state = 'queued') "
            "q ON q.id = r.id WHERE r.state = 'queued' ORDER BY q.turn, r.seq LIMIT 1 "
            "FOR UPDATE OF r SKIP LOCKED");
        if (row.empty()) {
            return false;
        }
        id_ = row[0][0].as<std::string>();
        body_ = row[0][1].as<std::string>();
        return true;
    }
    const std::string& id() const override { return id_; }
    const std::string& body() const override { return body_; }
    void finish(const Verdict& verdict) override {
        try {
            const pqxx::result updated = work_->exec_params(
                "UPDATE recordings SET state = $1, reason = $2, verified_at = now() "
                "WHERE id = $3 AND state = 'queued'",
                std::string(verdict.verified ? "verified" : "rejected"), verdict.reason, id_);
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
        }
    }
    std::unique_ptr<pqxx::connection> release_connection() {
        work_.reset();
        return std::move(connection_);
    }

private:
    std::unique_ptr<pqxx::connection> connection_;
    std::unique_ptr<pqxx::work> work_;
    std::string id_;
    std::string body_;
};

class PostgresStore final : public Store {
public:
    explicit PostgresStore(std::string url) : url_(std::move(url)) {
        auto connection = connect();
        pqxx::work work(*connection);
        // Several processes may start at once on a new database.
        work.exec("SELECT pg_advisory_xact_lock(4242001)");
        work.exec(schema);
        work.commit();
        give_back(std::move(connection));
    }

    Submitted submit(const NewRecording& r) override {
        return with_connection([&r](pqxx::connection& c) {
            pqxx::work work(c);
            const pqxx::result inserted = work.exec_params(
                "INSERT INTO recordings (id, digest, body, state, format, unit_us, stated_date, "
                "source) VALUES ($1, $2, $3, 'queued', $4, $5, $6, $7) "
                "ON CONFLICT (digest) DO NOTHING RETURNING id",
                r.id, r.digest, r.body, r.stated.format, static_cast<int>(r.stated.unit_us),
                r.stated.date, r.source);
            if (!inserted.empty()) {
                work.commit();
                return Submitted{r.id, true, "queued"};
            }
            const pqxx::row existing =
                work.exec_params1("SELECT id, state FROM recordings WHERE digest = $1", r.digest);
            work.commit();
            return Submitted{existing[0].as<std::string>(), false, existing[1].as<std::string>()};
        });
    }

    std::optional<RecordingInfo> recording(const std::string& id) override {
        return with_connection([&id](pqxx::connection& c) -> std::optional<RecordingInfo> {
            pqxx::read_transaction work(c);
            const pqxx::result row = work.exec_params(
                "SELECT state, reason, removed, unit_us, stated_date, " + utc("submitted_at") +
                    ", " + utc("verified_at") + " FROM recordings WHERE id = $1",
                id);
            if (row.empty()) {
                return std::nullopt;
            }
            RecordingInfo info;
            info.id = id;
            info.state = row[0][0].as<std::string>();
            info.reason = row[0][1].as<std::string>();
            info.removed = row[0][2].as<bool>();
            info.unit_us = row[0][3].as<unsigned>();
            info.stated_date = row[0][4].as<std::string>();
            info.submitted_at = row[0][5].as<std::string>();
            info.verified_at = row[0][6].as<std::string>();
            for (const auto& game :
                 work.exec_params("SELECT game, player, score, name FROM entries WHERE "
                                  "recording_id = $1 ORDER BY game, player",
                                  id)) {
                info.results.push_back({game[0].as<int>(), game[1].as<int>(),
                                        static_cast<std::uint16_t>(game[2].as<int>()),
                                        name_from_hex(game[3].as<std::string>())});
            }
            return info;
        });
    }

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

    std::vector<TableRow> scores(unsigned unit_us, int limit) override {
        return with_connection([unit_us, limit](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            std::vector<TableRow> rows;
            for (const auto& row : work.exec_params(
                     "SELECT e.recording_id, e.game, e.player, e.score, e.name, r.stated_date, "
                     "r.unit_us FROM entries e JOIN recordings r ON r.id = e.recording_id "
                     "WHERE r.state = 'verified' AND NOT r.removed AND r.unit_us = $1 AND "
                     "e.score > 0 ORDER BY e.score DESC, r.seq, e.game, e.player LIMIT $2",
                     static_cast<int>(unit_us), limit)) {
                rows.push_back({row[0].as<std::string>(), row[1].as<int>(), row[2].as<int>(),
                                static_cast<std::uint16_t>(row[3].as<int>()),
                                name_from_hex(row[4].as<std::string>()), row[5].as<std::string>(),
                                row[6].as<unsigned>()});
            }
            return rows;
        });
    }

    std::vector<unsigned> units() override {
        return with_connection([](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            std::vector<unsigned> out;
            for (const auto& row :
                 work.exec("SELECT DISTINCT unit_us FROM recordings WHERE state = 'verified' "
                           "AND NOT removed ORDER BY unit_us")) {
                out.push_back(row[0].as<unsigned>());
            }
            return out;
        });
    }

    std::int64_t queue_length() override {
        return with_connection([](pqxx::connection& c) {
            pqxx::read_transaction work(c);
            return work.exec1("SELECT count(*) FROM recordings WHERE state = 'queued'")[0]
                .as<std::int64_t>();
        });
    }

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

    std::unique_ptr<Claim> claim_next() override {
        std::unique_ptr<pqxx::connection> connection;
        try {
            connection = take();
            auto claim = std::make_unique<PostgresClaim>(std::move(connection));
            if (claim->take()) {
                return claim;
            }
            give_back(claim->release_connection());
            return nullptr;
        } catch (const pqxx::broken_connection& error) {
            throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
        }
    }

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

private:
    std::unique_ptr<pqxx::connection> connect() {
        try {
            return std::make_unique<pqxx::connection>(url_);
        } catch (const pqxx::broken_connection& error) {
            throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
        }
    }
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
        for (int attempt = 0;; ++attempt) {
            std::unique_ptr<pqxx::connection> connection = take();
            try {
                auto result = action(*connection);
                give_back(std::move(connection));
                return result;
            } catch (const pqxx::broken_connection& error) {
                if (attempt == 1) {
                    throw StoreUnavailable(std::string("PostgreSQL: ") + error.what());
                }
            } catch (const pqxx::insufficient_resources& error) {
                give_back(std::move(connection));
                throw StoreFull(std::string("PostgreSQL: ") + error.what());
            } catch (const pqxx::sql_error& error) {
                // A server shutting down answers with an error before it closes.
                const std::string& state = error.sqlstate();
                if (state.rfind("57P", 0) != 0 || attempt == 1) {
                    give_back(std::move(connection));
                    throw;
                }
            }
        }
    }

    std::string url_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<pqxx::connection>> pool_;
};

}  // namespace

std::unique_ptr<Store> open_postgres_store(const std::string& url) {
    try {
        return std::make_unique<PostgresStore>(url);
    } catch (const StoreUnavailable& error) {
        throw std::runtime_error(std::string("cannot connect to the database: ") + error.what());
    }
}

}  // namespace zemvo::server
