// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/store.hpp"

namespace zemvo::server {

// Opens (and makes, the first time) an SQLite database file. Throws std::runtime_error.
std::unique_ptr<Store> open_sqlite_store(const std::string& path, std::int64_t max_pages);

}  // namespace zemvo::server
