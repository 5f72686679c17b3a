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

}  // namespace orvel::test
