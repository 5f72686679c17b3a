// Running SQL text against a database opened for writing, for the test writer and the benchmark
// that fill Codex-like log databases.
#pragma once

#include <string>

#include "platform/sqlite_api.h"

namespace orvel::test {

// Runs every statement of `sql` in order; on the first failure prints SQLite's message and the
// text to standard error and returns false.
bool runSql(const platform::SqliteApi& api, platform::SqliteHandle* db, const std::string& sql);

// Opens (or creates) the database at `path` through the system's SQLite, runs `sql` on it and closes
// it again; false, with the reason on standard error, when any step fails.
bool runSqlOn(const std::string& path, const std::string& sql);

}  // namespace orvel::test
