/*
 * Feeds SQL text to SQLite one statement at a time and stops at the first failure; runSqlOn wraps
 * that loop in opening and closing a database.
 */
#include "sql_script.h"

#include <cstdio>

namespace orvel::test {

using namespace platform;

bool runSql(const SqliteApi& api, SqliteHandle* db, const std::string& sql) {
  const char* next = sql.c_str();
  while (*next != '\0') {
    SqliteStatement* stmt = nullptr;
    const char* tail = nullptr;
    int rc = api.prepare_v2(db, next, -1, &stmt, &tail);
    // White space or a comment left at the end prepares as OK with a null statement, so there is
    // nothing to step.
    if (rc == kSqliteOk && stmt != nullptr) {
      do {
        rc = api.step(stmt);
      } while (rc == kSqliteRow);
      api.finalize(stmt);
      if (rc == kSqliteDone) rc = kSqliteOk;
    }
    if (rc != kSqliteOk) {
      std::fprintf(stderr, "%s in %s\n", api.errmsg(db), sql.c_str());
      return false;
    }
    next = tail;
  }
  return true;
}

bool runSqlOn(const std::string& path, const std::string& sql) {
  const SqliteApi* api = sqliteApi();
  if (api == nullptr) {
    std::fprintf(stderr, "no SQLite on this system\n");
    return false;
  }
  SqliteHandle* db = nullptr;
  if (api->open_v2(path.c_str(), &db, kOpenReadWrite | kOpenCreate, nullptr) != kSqliteOk) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    // SQLite can hand back a handle even when opening fails, and it must still be closed.
    api->close_v2(db);
    return false;
  }
  const bool ran = runSql(*api, db, sql);
  return api->close_v2(db) == kSqliteOk && ran;
}

}  // namespace orvel::test
