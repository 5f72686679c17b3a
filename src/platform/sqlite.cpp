#include "platform/sqlite.h"

#include "platform/sqlite_api.h"

namespace orvel::platform {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Long enough to pass a writer's commit, short enough that a writer holding the database locked
// costs the monitor's one-minute run little.
constexpr int kBusyTimeoutMs = 250;
// Virtual machine instructions between two looks at the clock: a few microseconds of work.
constexpr int kProgressSteps = 1000;

// SQLite's progress callback: a non-zero answer interrupts the running statement.
int pastDeadline(void* deadline) {
  return std::chrono::steady_clock::now() >= *static_cast<const Deadline*>(deadline) ? 1 : 0;
}

bool busy(int code) {
  const int primary = code & 0xff;
  return primary == kSqliteBusy || primary == kSqliteLocked;
}

class Row final : public SqlRow {
 public:
  Row(const SqliteApi& api, SqliteStatement* stmt) : api_(api), stmt_(stmt) {}
  std::int64_t integer(int column) const override { return api_.column_int64(stmt_, column); }
  std::string_view text(int column) const override {
    const unsigned char* p = api_.column_text(stmt_, column);
    if (p == nullptr) return {};
    const int n = api_.column_bytes(stmt_, column);
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(n < 0 ? 0 : n)};
  }

 private:
  const SqliteApi& api_;
  SqliteStatement* stmt_;
};

class Statement {
 public:
  Statement(const SqliteApi& api, SqliteStatement* stmt) : api_(api), stmt_(stmt) {}
  ~Statement() {
    if (stmt_ != nullptr) api_.finalize(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

 private:
  const SqliteApi& api_;
  SqliteStatement* stmt_;
};

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(const SqliteApi& api, SqliteHandle* db, std::string path, Deadline deadline,
                 std::chrono::milliseconds budget)
      : api_(api), db_(db), path_(std::move(path)), deadline_(deadline), budget_(budget) {
    api_.progress_handler(db_, kProgressSteps, pastDeadline, &deadline_);
  }
  ~SqliteDatabase() override { api_.close_v2(db_); }

  Result<bool> query(std::string_view sql, const std::vector<std::int64_t>& params,
                     const std::function<bool(const SqlRow&)>& row) override {
    SqliteStatement* stmt = nullptr;
    int rc = api_.prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    Statement owner(api_, stmt);
    if (rc != kSqliteOk) return busy(rc) ? Result<bool>(false) : Result<bool>(failure(rc));
    if (stmt == nullptr) return true;  // only a comment or white space
    for (std::size_t i = 0; i < params.size(); ++i) {
      rc = api_.bind_int64(stmt, static_cast<int>(i + 1), params[i]);
      if (rc != kSqliteOk) return failure(rc);
    }
    const Row current(api_, stmt);
    for (;;) {
      rc = api_.step(stmt);
      if (rc == kSqliteDone) return true;
      if (rc != kSqliteRow) return busy(rc) ? Result<bool>(false) : Result<bool>(failure(rc));
      if (!row(current)) return true;
    }
  }

 private:
  Error failure(int code) const {
    if ((code & 0xff) == kSqliteInterrupt) {
      return Error("sqlite " + path_ + ": no answer within " + std::to_string(budget_.count()) + " ms");
    }
    return Error("sqlite " + path_ + ": " + api_.errmsg(db_));
  }

  const SqliteApi& api_;
  SqliteHandle* db_;
  std::string path_;
  Deadline deadline_;  // the progress callback reads it through its address: never moved
  std::chrono::milliseconds budget_;
};

}  // namespace

// SQLite's sqlite3_vfs, version 3, as its stable interface lays it out; only the open of files is
// replaced, everything else is the system's own.
struct SqliteVfs {
  int iVersion;
  int szOsFile;
  int mxPathname;
  SqliteVfs* pNext;
  const char* zName;
  void* pAppData;
  int (*xOpen)(SqliteVfs*, const char*, void*, int, int*);
  void* rest[15];  // xDelete to xNextSystemCall, passed on as they are
};

namespace {

// A reader that finds a live database's -wal file gone (its last writer closed the database
// after the side files were examined) must not create it again: its own close would leave the
// -wal and -shm files behind. The system's way of opening files, but a -wal file only if it is
// there.
SqliteVfs* systemVfs = nullptr;
constexpr char kNoNewWalVfs[] = "orvel-no-new-wal";

int openExistingWal(SqliteVfs* vfs, const char* name, void* file, int flags, int* outFlags) {
  if ((flags & kOpenWal) != 0) flags &= ~kOpenCreate;
  return systemVfs->xOpen(vfs, name, file, flags, outFlags);
}

// Registered once, not as the default; null when the system's SQLite has no default to build on.
const char* noNewWalVfs(const SqliteApi& api) {
  static const char* const name = [&]() -> const char* {
    systemVfs = api.vfs_find(nullptr);
    if (systemVfs == nullptr || systemVfs->iVersion < 3) return nullptr;
    static SqliteVfs vfs = *systemVfs;
    vfs.iVersion = 3;
    vfs.pNext = nullptr;
    vfs.zName = kNoNewWalVfs;
    vfs.xOpen = openExistingWal;
    return api.vfs_register(&vfs, 0) == kSqliteOk ? kNoNewWalVfs : nullptr;
  }();
  return name;
}

// "file:" and the path with every byte outside A-Z, a-z, 0-9 and "-._~" percent-encoded, so that
// no character of the path can add URI parameters or an authority.
std::string sqliteUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:";
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class SystemDatabases final : public Databases {
 public:
  bool available() override { return sqliteApi() != nullptr; }

  Result<std::unique_ptr<Database>> open(const std::string& path, ReadMode mode,
                                         std::chrono::milliseconds budget) override {
    const Deadline deadline = std::chrono::steady_clock::now() + budget;
    const SqliteApi* api = sqliteApi();
    if (api == nullptr) return Error("sqlite " + path + ": SQLite is not available");
    // Immutable: no locks, no -wal or -shm files; right only while no writer has the file open.
    const std::string uri = sqliteUri(path) + (mode == ReadMode::snapshot ? "?immutable=1" : "");
    SqliteHandle* db = nullptr;
    const char* vfs = mode == ReadMode::shared ? noNewWalVfs(*api) : nullptr;
    const int rc = api->open_v2(uri.c_str(), &db, kOpenReadOnly | kOpenUri | kOpenNoMutex | kOpenNoFollow, vfs);
    if (rc != kSqliteOk) {
      std::string message = db != nullptr ? api->errmsg(db) : "out of memory";
      api->close_v2(db);
      return Error("sqlite " + path + ": " + message);
    }
    api->busy_timeout(db, kBusyTimeoutMs);
    return std::unique_ptr<Database>(std::make_unique<SqliteDatabase>(*api, db, path, deadline, budget));
  }
};

template <class F>
bool bind(const char* name, F& fn) {
  fn = reinterpret_cast<F>(sqliteSymbol(name));
  return fn != nullptr;
}

}  // namespace

const SqliteApi* sqliteApi() {
  static const SqliteApi* const api = []() -> const SqliteApi* {
    static SqliteApi a{};
    const bool ok = bind("sqlite3_open_v2", a.open_v2) && bind("sqlite3_close_v2", a.close_v2) &&
                    bind("sqlite3_busy_timeout", a.busy_timeout) && bind("sqlite3_prepare_v2", a.prepare_v2) &&
                    bind("sqlite3_bind_int64", a.bind_int64) && bind("sqlite3_step", a.step) &&
                    bind("sqlite3_column_int64", a.column_int64) && bind("sqlite3_column_text", a.column_text) &&
                    bind("sqlite3_column_bytes", a.column_bytes) && bind("sqlite3_finalize", a.finalize) &&
                    bind("sqlite3_errmsg", a.errmsg) && bind("sqlite3_progress_handler", a.progress_handler) &&
                    bind("sqlite3_vfs_find", a.vfs_find) && bind("sqlite3_vfs_register", a.vfs_register);
    return ok ? &a : nullptr;
  }();
  return api;
}


Databases& systemDatabases() {
  static SystemDatabases databases;
  return databases;
}

}  // namespace orvel::platform
