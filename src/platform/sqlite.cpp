#include "platform/sqlite.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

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
  ~SqliteDatabase() override {
    for (auto& [column, blob] : blobs_) api_.blob_close(blob);
    api_.close_v2(db_);
  }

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

  Result<std::string> prefix(const std::string& table, const std::string& column, std::int64_t rowid,
                             std::size_t max) override {
    // One handle per column, moved from row to row; a handle that failed is spent and made anew.
    SqliteBlob*& blob = blobs_[table + '\n' + column];
    int rc = blob != nullptr ? api_.blob_reopen(blob, rowid) : kSqliteError;
    if (rc != kSqliteOk) {
      if (blob != nullptr) api_.blob_close(blob);
      blob = nullptr;
      rc = api_.blob_open(db_, "main", table.c_str(), column.c_str(), rowid, 0, &blob);
      if (rc != kSqliteOk) {
        Error error = failure(rc);
        if (blob != nullptr) api_.blob_close(blob);
        blob = nullptr;
        return error;
      }
    }
    const int size = api_.blob_bytes(blob);
    std::string out(std::min(max, static_cast<std::size_t>(size < 0 ? 0 : size)), '\0');
    rc = api_.blob_read(blob, out.data(), static_cast<int>(out.size()), 0);
    if (rc != kSqliteOk) return failure(rc);
    return out;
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
  std::map<std::string, SqliteBlob*> blobs_;  // by table and column, closed before the database
};

}  // namespace

// SQLite's sqlite3_vfs, version 3, as its stable interface lays it out; only the opening and the
// removal of files are replaced, everything else is the system's own.
struct SqliteVfs {
  int iVersion;
  int szOsFile;
  int mxPathname;
  SqliteVfs* pNext;
  const char* zName;
  void* pAppData;
  int (*xOpen)(SqliteVfs*, const char*, SqliteFile*, int, int*);
  int (*xDelete)(SqliteVfs*, const char*, int);
  void* rest[14];  // xAccess to xNextSystemCall, passed on as they are
};

// sqlite3_file and sqlite3_io_methods, version 2 (without memory mapping), as the stable interface
// lays them out.
struct SqliteFile {
  const struct SqliteIoMethods* pMethods;
};
struct SqliteIoMethods {
  int iVersion;
  int (*xClose)(SqliteFile*);
  int (*xRead)(SqliteFile*, void*, int, std::int64_t);
  int (*xWrite)(SqliteFile*, const void*, int, std::int64_t);
  int (*xTruncate)(SqliteFile*, std::int64_t);
  int (*xSync)(SqliteFile*, int);
  int (*xFileSize)(SqliteFile*, std::int64_t*);
  int (*xLock)(SqliteFile*, int);
  int (*xUnlock)(SqliteFile*, int);
  int (*xCheckReservedLock)(SqliteFile*, int*);
  int (*xFileControl)(SqliteFile*, int, void*);
  int (*xSectorSize)(SqliteFile*);
  int (*xDeviceCharacteristics)(SqliteFile*);
  int (*xShmMap)(SqliteFile*, int, int, int, void volatile**);
  int (*xShmLock)(SqliteFile*, int, int, int);
  void (*xShmBarrier)(SqliteFile*);
  int (*xShmUnmap)(SqliteFile*, int);
};

namespace {

SqliteVfs* systemVfs = nullptr;

// A VFS like the system's but for the open of files, registered once under `name` and not as the
// default; null when the system's SQLite has no default to build on.
// `remove`, when given, replaces the removal of files; `extraFileBytes` come before the system's
// own in each open file.
const char* registerVfs(const SqliteApi& api, SqliteVfs& vfs, const char* name,
                        int (*open)(SqliteVfs*, const char*, SqliteFile*, int, int*),
                        int (*remove)(SqliteVfs*, const char*, int), int extraFileBytes) {
  systemVfs = api.vfs_find(nullptr);
  if (systemVfs == nullptr || systemVfs->iVersion < 3) return nullptr;
  vfs = *systemVfs;
  vfs.iVersion = 3;
  vfs.szOsFile += extraFileBytes;
  vfs.pNext = nullptr;
  vfs.zName = name;
  vfs.xOpen = open;
  if (remove != nullptr) vfs.xDelete = remove;
  return api.vfs_register(&vfs, 0) == kSqliteOk ? name : nullptr;
}

// A reader that finds a live database's -wal file gone (its last writer closed the database
// after the side files were examined) must not create it again: its own close would leave the
// -wal and -shm files behind. The system's way of opening files, but a -wal file only if it is
// there.
int openExistingWal(SqliteVfs* vfs, const char* name, SqliteFile* file, int flags, int* outFlags) {
  if ((flags & kOpenWal) != 0) flags &= ~kOpenCreate;
  return systemVfs->xOpen(vfs, name, file, flags, outFlags);
}

const char* noNewWalVfs(const SqliteApi& api) {
  static SqliteVfs vfs;
  static const char* const name = registerVfs(api, vfs, "orvel-no-new-wal", openExistingWal, nullptr, 0);
  return name;
}

// A database whose -wal file lies there without its -shm file (its writer was killed and the -shm
// removed) holds its latest rows in the -wal, and a reader that shares the writers' locking would
// have to make the -shm again. This way of opening files keeps the index of the -wal, which SQLite
// builds from the -wal when it finds none, in memory of the reader's own instead, as SQLite does
// for a database held exclusively; it takes no part in the -shm locking, opens the -wal read-only
// and never creates, writes or removes a file.
struct OwnIndexFile {
  SqliteFile base;  // its methods: ownIndexMethods once the system's file is open
  std::vector<std::unique_ptr<unsigned char[]>>* regions;
  // The system's file follows.
  SqliteFile* system() { return reinterpret_cast<SqliteFile*>(this + 1); }
};
static_assert(sizeof(OwnIndexFile) % alignof(std::max_align_t) == 0);

OwnIndexFile* own(SqliteFile* file) { return reinterpret_cast<OwnIndexFile*>(file); }
SqliteFile* inner(SqliteFile* file) { return own(file)->system(); }
const SqliteIoMethods& methods(SqliteFile* file) { return *inner(file)->pMethods; }

int ownClose(SqliteFile* file) {
  delete own(file)->regions;
  own(file)->regions = nullptr;
  return methods(file).xClose(inner(file));
}
int ownRead(SqliteFile* file, void* buf, int n, std::int64_t at) { return methods(file).xRead(inner(file), buf, n, at); }
int refuseWrite(SqliteFile*, const void*, int, std::int64_t) { return kSqliteReadOnly; }
int refuseTruncate(SqliteFile*, std::int64_t) { return kSqliteReadOnly; }
int ownSync(SqliteFile*, int) { return kSqliteOk; }
int ownFileSize(SqliteFile* file, std::int64_t* size) { return methods(file).xFileSize(inner(file), size); }
int ownLock(SqliteFile* file, int level) { return methods(file).xLock(inner(file), level); }
int ownUnlock(SqliteFile* file, int level) { return methods(file).xUnlock(inner(file), level); }
int ownCheckReservedLock(SqliteFile* file, int* out) { return methods(file).xCheckReservedLock(inner(file), out); }
int ownFileControl(SqliteFile* file, int op, void* arg) { return methods(file).xFileControl(inner(file), op, arg); }
int ownSectorSize(SqliteFile* file) { return methods(file).xSectorSize(inner(file)); }
int ownDeviceCharacteristics(SqliteFile* file) { return methods(file).xDeviceCharacteristics(inner(file)); }
// Every region of the index, zeroed when first asked for: SQLite then finds no valid index and
// builds it from the -wal.
int ownShmMap(SqliteFile* file, int region, int size, int, void volatile** out) {
  auto& regions = *own(file)->regions;
  if (region < 0 || size <= 0) return kSqliteIoErr;
  if (regions.size() <= static_cast<std::size_t>(region)) regions.resize(static_cast<std::size_t>(region) + 1);
  auto& memory = regions[static_cast<std::size_t>(region)];
  if (!memory) memory = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size));
  *out = memory.get();
  return kSqliteOk;
}
int ownShmLock(SqliteFile*, int, int, int) { return kSqliteOk; }  // the index is this reader's alone
void ownShmBarrier(SqliteFile*) {}
int ownShmUnmap(SqliteFile* file, int) {
  own(file)->regions->clear();
  return kSqliteOk;
}

const SqliteIoMethods ownIndexMethods = {
    2,           ownClose,           ownRead,         refuseWrite, refuseTruncate, ownSync,
    ownFileSize, ownLock,            ownUnlock,       ownCheckReservedLock,        ownFileControl,
    ownSectorSize, ownDeviceCharacteristics, ownShmMap, ownShmLock, ownShmBarrier, ownShmUnmap,
};

int openWithOwnIndex(SqliteVfs*, const char* name, SqliteFile* file, int flags, int* outFlags) {
  if ((flags & kOpenMainDb) == 0) {
    // The -wal, read only and only if it is there; nothing else is opened by a reader.
    if ((flags & kOpenWal) != 0) flags = (flags & ~(kOpenReadWrite | kOpenCreate)) | kOpenReadOnly;
    return systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
  }
  OwnIndexFile* f = own(file);
  f->base.pMethods = nullptr;
  f->regions = nullptr;
  f->system()->pMethods = nullptr;
  const int rc = systemVfs->xOpen(systemVfs, name, f->system(), flags, outFlags);
  if (rc != kSqliteOk) {
    if (f->system()->pMethods != nullptr) f->system()->pMethods->xClose(f->system());
    return rc;
  }
  f->regions = new std::vector<std::unique_ptr<unsigned char[]>>();
  f->base.pMethods = &ownIndexMethods;
  return kSqliteOk;
}

int refuseDelete(SqliteVfs*, const char*, int) { return kSqliteIoErrDelete; }

const char* ownIndexVfs(const SqliteApi& api) {
  static SqliteVfs vfs;
  static const char* const name =
      registerVfs(api, vfs, "orvel-own-wal-index", openWithOwnIndex, refuseDelete, sizeof(OwnIndexFile));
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
    if (mode == ReadMode::walAlone) {
      vfs = ownIndexVfs(*api);
      if (vfs == nullptr) return Error("sqlite " + path + ": no way to read a -wal without its -shm file");
    }
    const int rc = api->open_v2(uri.c_str(), &db, kOpenReadOnly | kOpenUri | kOpenNoMutex | kOpenNoFollow, vfs);
    if (rc != kSqliteOk) {
      std::string message = db != nullptr ? api->errmsg(db) : "out of memory";
      api->close_v2(db);
      return Error("sqlite " + path + ": " + message);
    }
    api->busy_timeout(db, kBusyTimeoutMs);
    api->limit(db, kLimitLength, static_cast<int>(kQueryValueBytes));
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
                    bind("sqlite3_vfs_find", a.vfs_find) && bind("sqlite3_vfs_register", a.vfs_register) &&
                    bind("sqlite3_blob_open", a.blob_open) && bind("sqlite3_blob_reopen", a.blob_reopen) &&
                    bind("sqlite3_blob_bytes", a.blob_bytes) && bind("sqlite3_blob_read", a.blob_read) &&
                    bind("sqlite3_blob_close", a.blob_close) && bind("sqlite3_limit", a.limit);
    return ok ? &a : nullptr;
  }();
  return api;
}


Databases& systemDatabases() {
  static SystemDatabases databases;
  return databases;
}

}  // namespace orvel::platform
