// Reading SQLite databases that other programs write (Codex's log store), through the system's
// own SQLite: opened read-only, never created, and never held longer than one read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace orvel::platform {

// One result row while it is current; the views are valid until the callback returns.
class SqlRow {
 public:
  virtual ~SqlRow() = default;
  virtual std::int64_t integer(int column) const = 0;  // NULL reads as 0
  virtual std::string_view text(int column) const = 0;  // NULL reads as ""
};

class Database {
 public:
  virtual ~Database() = default;
  // Runs one statement with the integers bound to ?1, ?2, ... and calls `row` for each result
  // row until it returns false. False (not an error) when another program keeps the database
  // locked past the short busy timeout; an error for anything else (not a database, damaged, no
  // such table, the database's time used up).
  virtual Result<bool> query(std::string_view sql, const std::vector<std::int64_t>& params,
                             const std::function<bool(const SqlRow&)>& row) = 0;
  // The first `max` bytes of the text or blob in `column` of the row `rowid` of `table`, read
  // without the rest of the value: a value of hundreds of megabytes costs what a short one does
  // (a query reads each value it touches whole). Meant for the rows of a read in progress; an
  // error when the row is gone or the value is neither text nor a blob.
  virtual Result<std::string> prefix(const std::string& table, const std::string& column, std::int64_t rowid,
                                     std::size_t max) = 0;
};

// The largest value a query reads: one that would read a larger value fails at once instead, its
// memory and time never spent (Database::prefix reads the first bytes of any value).
inline constexpr std::size_t kQueryValueBytes = std::size_t{1} << 20;

// How a database is opened.
enum class ReadMode {
  shared,    // a live database: take part in the writers' locking (WAL files must already exist)
  snapshot,  // a database nobody has open: read the file alone, without locks and side files
  // a database whose -wal file is there without its -shm (its writer was killed and the -shm
  // removed): read with the rows of its -wal, whose index is built in memory of the reader's own,
  // without taking part in the writers' locking; no file is created, written or removed
  walAlone,
};

class Databases {
 public:
  virtual ~Databases() = default;
  // Whether the system has SQLite; it is loaded on the first call.
  virtual bool available() = 0;
  // Opens an existing database for reading only. Nothing is created: not the database, and in
  // snapshot and walAlone mode none of SQLite's side files. A path that is a symbolic link is
  // refused. All the statements run on the database share `budget`, counted from the open: one
  // still running when it is used up stops with an error, so a database that will not answer (a
  // view that never ends, a
  // table too large to scan) costs its reader no more than that.
  virtual Result<std::unique_ptr<Database>> open(const std::string& path, ReadMode mode,
                                                 std::chrono::milliseconds budget) = 0;
};

// The system's SQLite: winsqlite3.dll from System32 on Windows, libsqlite3.so.0 in the stand-in.
Databases& systemDatabases();

}  // namespace orvel::platform
