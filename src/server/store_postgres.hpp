// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <string>

#include "server/store.hpp"

namespace zemvo::server {

// Connects to a PostgreSQL database ("postgresql://..." as libpq reads it) and makes the
// tables the first time. Several processes may share it: the work queue is its table of
// recordings, taken a row at a time with FOR UPDATE SKIP LOCKED. Throws std::runtime_error.
std::unique_ptr<Store> open_postgres_store(const std::string& url);

}  // namespace zemvo::server
