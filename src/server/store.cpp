// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/store.hpp"

#include "machine/stores/hex.hpp"
#include "server/store_postgres.hpp"
#include "server/store_sqlite.hpp"

namespace zemvo::server {

std::unique_ptr<Store> open_store(const std::string& url, std::int64_t sqlite_max_pages) {
    // rfind with position 0 tests for a prefix. What follows its 7 characters is the path:
    // "sqlite:games.db" opens "games.db".
    if (url.rfind("sqlite:", 0) == 0) {
        return open_sqlite_store(url.substr(7), sqlite_max_pages);
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        return open_postgres_store(url);
    }
    throw std::invalid_argument("--db wants sqlite:PATH or postgresql://..., not \"" + url + "\"");
}

StoredIdentity stored_identity(const std::string& body, const std::string& digest) {
    StoredIdentity out;
    try {
        VerifyLimits unbounded;
        // The limit becomes the file's own size, so a file that was accepted under a larger limit
        // is not refused now for its length.
        unbounded.max_bytes = body.size();
        const Stated stated = check_submission(body, unbounded);
        out.game = stated.game;
        out.unit_ns = stated.unit_ns;
    } catch (const Refusal& refusal) {
        // A game of its own, so that it groups with nothing.
        out.game = "unread-" + digest;
        // The unit keeps its default of 25'000 ns, as none could be read from the file.
        out.problem = refusal.what();
    }
    return out;
}

std::string name_hex(const std::optional<std::array<std::uint8_t, 4>>& name) {
    std::string out;
    if (name) {
        append_hex(out, *name);
    }
    return out;
}

std::optional<std::array<std::uint8_t, 4>> name_from_hex(const std::string& hex) {
    std::array<std::uint8_t, 4> name{};
    // Empty text, which name_hex writes for a missing name, fails the length test and gives no
    // name again.
    if (hex.size() != 8 || !parse_hex(hex, name)) {
        return std::nullopt;
    }
    return name;
}

}  // namespace zemvo::server
