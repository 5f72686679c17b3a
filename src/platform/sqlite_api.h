// The few functions of SQLite's C interface this program calls, bound at run time from the
// system's library (see sqlite.h). Only the platform files and test programs use this table.
#pragma once

#include <cstdint>

namespace orvel::platform {

struct SqliteHandle;     // sqlite3
struct SqliteStatement;  // sqlite3_stmt
struct SqliteBlob;       // sqlite3_blob
struct SqliteVfs;        // sqlite3_vfs
struct SqliteFile;       // sqlite3_file

// Values of SQLite's stable C interface.
inline constexpr int kSqliteOk = 0;
inline constexpr int kSqliteError = 1;
inline constexpr int kSqliteBusy = 5;
inline constexpr int kSqliteLocked = 6;
inline constexpr int kSqliteReadOnly = 8;
inline constexpr int kSqliteInterrupt = 9;
inline constexpr int kSqliteIoErr = 10;
inline constexpr int kSqliteIoErrDelete = kSqliteIoErr | (10 << 8);
inline constexpr int kSqliteCantOpen = 14;
inline constexpr int kSqliteRow = 100;
inline constexpr int kSqliteDone = 101;
inline constexpr int kLimitLength = 0;  // SQLITE_LIMIT_LENGTH
inline constexpr int kOpenReadOnly = 0x00000001;
inline constexpr int kOpenReadWrite = 0x00000002;
inline constexpr int kOpenCreate = 0x00000004;
inline constexpr int kOpenUri = 0x00000040;
inline constexpr int kOpenMainDb = 0x00000100;
inline constexpr int kOpenNoMutex = 0x00008000;
inline constexpr int kOpenWal = 0x00080000;
inline constexpr int kOpenNoFollow = 0x01000000;

struct SqliteApi {
  int (*open_v2)(const char*, SqliteHandle**, int, const char*);
  int (*close_v2)(SqliteHandle*);
  int (*busy_timeout)(SqliteHandle*, int);
  int (*prepare_v2)(SqliteHandle*, const char*, int, SqliteStatement**, const char**);
  int (*bind_int64)(SqliteStatement*, int, std::int64_t);
  int (*step)(SqliteStatement*);
  std::int64_t (*column_int64)(SqliteStatement*, int);
  const unsigned char* (*column_text)(SqliteStatement*, int);
  int (*column_bytes)(SqliteStatement*, int);
  int (*finalize)(SqliteStatement*);
  const char* (*errmsg)(SqliteHandle*);
  void (*progress_handler)(SqliteHandle*, int, int (*)(void*), void*);
  SqliteVfs* (*vfs_find)(const char*);
  int (*vfs_register)(SqliteVfs*, int);
  int (*blob_open)(SqliteHandle*, const char*, const char*, const char*, std::int64_t, int, SqliteBlob**);
  int (*blob_reopen)(SqliteBlob*, std::int64_t);
  int (*blob_bytes)(SqliteBlob*);
  int (*blob_read)(SqliteBlob*, void*, int, int);
  int (*blob_close)(SqliteBlob*);
  int (*limit)(SqliteHandle*, int, int);
};

// The system library's functions, bound on the first call; null when the library or one of the
// functions is missing.
const SqliteApi* sqliteApi();

// One function of the system's SQLite library, which is loaded on the first call; null when the
// library or the function is missing. Each platform half has its own.
void* sqliteSymbol(const char* name);

}  // namespace orvel::platform
