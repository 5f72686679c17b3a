#include "monitor/log_store.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "config/codex.h"
#include "config/read_config.h"
#include "files/safe_files.h"
#include "monitor/classify.h"
#include "monitor/messages.h"
#include "platform/path_rules.h"
#include "platform/paths.h"

namespace orvel::monitor {

namespace {

using platform::FileKind;
using platform::ReadMode;

std::optional<std::string> absoluteSetting(std::optional<std::string> value) {
  if (!value || value->empty() || !paths::isAbsolute(*value)) return std::nullopt;
  return value;
}

// The `sqlite_home` of a home's config.toml; a file that cannot be read names none (the pin check
// reports such a file on its own).
std::optional<std::string> configuredSqliteHome(const Context& ctx, const std::string& home) {
  auto doc = config::readConfig(paths::join(home, codex::kConfigFile), ctx.disk);
  if (!doc) return std::nullopt;
  return absoluteSetting(doc->table["sqlite_home"].value<std::string>());
}

// The identity of the database file at `path`, from a handle of our own that is closed again
// before SQLite opens the file; nullopt when there is none yet (missing, or empty while Codex
// creates it). The path must reach a plain file without links.
Result<std::optional<std::string>> storeIdentity(platform::Disk& disk, const std::string& path) {
  if (Status s = files::safePath(path, disk); !s) return s.error();
  auto opened = disk.openRead(path);
  if (!opened) {
    if (opened.error().notFound()) return std::optional<std::string>();
    return opened.error();
  }
  auto facts = (*opened)->facts();
  if (!facts) return facts.error();
  if (facts->size == 0) return std::optional<std::string>();
  return std::optional<std::string>(facts->id);
}

// How the database can be read. Side files that are both there mean a writer may have it open,
// so the read takes part in its locking; without them nobody has it open, and it is read alone
// without creating them. A -wal without its -shm is what a writer killed leaves when the -shm is
// removed: its rows are read with the -wal, without making the -shm again. A side file must be a
// plain file, not a link.
Result<ReadMode> readMode(platform::Disk& disk, const std::string& path) {
  bool there[2] = {false, false};
  const char* const suffixes[2] = {"-wal", "-shm"};
  for (int i = 0; i < 2; ++i) {
    const std::string side = path + suffixes[i];
    auto kind = disk.examine(side);
    if (!kind) return kind.error();
    if (*kind == FileKind::regular) {
      there[i] = true;
    } else if (*kind != FileKind::missing) {
      return Error(std::string(files::kPathHasLink) + side);
    }
  }
  if (there[0] && there[1]) return ReadMode::shared;
  return there[0] ? ReadMode::walAlone : ReadMode::snapshot;
}

struct StoreRead {
  bool busy = false;       // a writer kept the database locked; nothing was read
  std::int64_t top = 0;    // the highest row id, 0 for an empty table
  std::vector<std::string> lines;  // newest first
};

// Which rows of a database are new.
struct NewRows {
  std::optional<std::int64_t> after;  // rows above this id (a database read before)
  // When `after` is not given or the ids went back (a database replaced or found where there was
  // none): the rows logged at or after this time (seconds), or, when the time is not given, every
  // row. None at all for a database seen for the first time.
  std::optional<std::int64_t> since;
  bool any = false;  // whether rows of another database count at all
};

// The statements of one read transaction. A statement that finds the database locked by a writer
// reads nothing and sets `busy`; the read stops there.
class StoreSteps {
 public:
  explicit StoreSteps(platform::Database& db) : db_(db) {}
  Status run(std::string_view sql, const std::vector<std::int64_t>& params,
             const std::function<bool(const platform::SqlRow&)>& row) {
    auto done = db_.query(sql, params, row);
    if (!done) return done.error();
    if (!*done) busy = true;
    return success();
  }
  Result<std::string> prefix(const std::string& table, const std::string& column, std::int64_t rowid,
                             std::size_t max) {
    return db_.prefix(table, column, rowid, max);
  }
  bool busy = false;

 private:
  platform::Database& db_;
};

// The columns of the logs table that the read uses.
struct LogsTable {
  const char* body = nullptr;  // "feedback_log_body" since the second schema; the first called it "message"
  bool timed = false;          // rows carry their time ("ts")
};

// The logs table, when it is a real table with an id, a level, a target and a body: a view or a
// virtual table of that name may compute its rows without end. Nothing is learnt while a writer
// keeps the database locked (`busy`).
Result<LogsTable> logsTable(StoreSteps& step, const std::string& path) {
  bool table = false;
  Status s = step.run("SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name = 'logs'"
                      " AND sql LIKE 'CREATE TABLE %'",
                      {}, [&](const platform::SqlRow& row) {
                        table = row.integer(0) == 1;
                        return false;
                      });
  if (!s) return s.error();
  if (step.busy) return LogsTable{};
  if (!table) return Error("log store without a readable logs table: " + path);

  std::set<std::string> columns;
  s = step.run("PRAGMA main.table_info(logs)", {}, [&](const platform::SqlRow& row) {
    columns.emplace(row.text(1));
    return true;
  });
  if (!s) return s.error();
  if (step.busy) return LogsTable{};
  LogsTable logs;
  logs.body = columns.contains("feedback_log_body") ? "feedback_log_body"
              : columns.contains("message")         ? "message"
                                                    : nullptr;
  if (!columns.contains("id") || !columns.contains("level") || !columns.contains("target") || logs.body == nullptr) {
    return Error("log store without a readable logs table: " + path);
  }
  logs.timed = columns.contains("ts");
  return logs;
}

// Whether a level read from its first bytes (at most kLevelBytes) is WARN or ERROR, in any letter
// case: a longer value is neither.
constexpr std::size_t kLevelBytes = 6;
bool countedLevel(std::string_view level) {
  std::string upper(level);
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return upper == "WARN" || upper == "ERROR";
}

// The WARN and ERROR rows up to `read.top` as lines, newest first: above `after` when given, and
// logged at or after `since` when given; at most the newest kStoreRowWindow ids and kStoreReadBytes
// of text. A query reads every value it touches whole, however large: of the target and the body
// only the bytes that the line can still hold are read, apart from the query, so that one row of
// hundreds of megabytes costs what a short one does. The levels are compared in the query
// (`levelInQuery`), which fails at once on a level larger than a query may read; otherwise the
// first bytes of each row's level are read on their own, a slower way for such a database.
Status newLines(StoreSteps& step, const LogsTable& logs, std::optional<std::int64_t> after,
                std::optional<std::int64_t> since, bool levelInQuery, StoreRead& read) {
  const std::int64_t window = read.top > std::numeric_limits<std::int64_t>::min() + kStoreRowWindow
                                  ? read.top - kStoreRowWindow
                                  : std::numeric_limits<std::int64_t>::min();
  const std::int64_t from = after ? std::max(*after, window) : window;
  const auto isText = [](const char* column) {
    return std::string("typeof(") + column + ") IN ('text', 'blob')";
  };
  const std::string sql = "SELECT rowid, " + (levelInQuery ? std::string("level") : isText("level")) + ", " +
                          isText("target") + ", " + isText(logs.body) + " FROM main.logs WHERE id > ?1 AND id <= ?2" +
                          (since ? " AND ts >= ?4" : "") +
                          (levelInQuery ? " AND upper(level) IN ('WARN', 'ERROR')" : "") + " ORDER BY id DESC LIMIT ?3";
  std::vector<std::int64_t> params = {from, read.top, kStoreRowWindow};
  if (since) params.push_back(*since);

  std::size_t used = 0;
  std::optional<Error> failed;
  // The first `max` bytes of a text value of the row; empty for a value of another type.
  const auto text = [&](std::int64_t rowid, bool isText, const char* column, std::size_t max) -> std::string {
    if (!isText || max == 0 || failed) return {};
    auto got = step.prefix("logs", column, rowid, max);
    if (!got) {
      failed.emplace(got.error());
      return {};
    }
    return std::move(got).value();
  };
  Status s = step.run(sql, params, [&](const platform::SqlRow& row) {
    const std::int64_t rowid = row.integer(0);
    const std::string level =
        levelInQuery ? std::string(row.text(1)) : text(rowid, row.integer(1) != 0, "level", kLevelBytes);
    if (failed) return false;
    if (!countedLevel(level)) return true;
    const std::size_t room = kStoreReadBytes - used;
    std::string line = level + " " + text(rowid, row.integer(2) != 0, "target", room) + ": ";
    line += text(rowid, row.integer(3) != 0, logs.body, room > line.size() ? room - line.size() : 0);
    if (failed) return false;
    line.resize(std::min(line.size(), room));
    used += line.size();
    read.lines.push_back(std::move(line));
    return used < kStoreReadBytes;
  });
  if (!s) return s.error();
  if (failed) return std::move(*failed);
  if (step.busy) read.lines.clear();
  return success();
}

// Reads, in one short read transaction, the highest id and the WARN and ERROR rows that `rows`
// calls new (at most the newest kStoreRowWindow ids and kStoreReadBytes of text); none when it
// gives neither bound. The transaction ends when the caller closes the database, right after.
Result<StoreRead> readStore(platform::Database& db, const std::string& path, const NewRows& rows) {
  StoreRead read;
  StoreSteps step(db);
  const auto none = [](const platform::SqlRow&) { return true; };
  const auto busy = [&] {
    read.busy = step.busy;
    return step.busy;
  };

  Status s = step.run("BEGIN", {}, none);
  if (!s) return s.error();
  if (busy()) return read;
  auto logs = logsTable(step, path);
  if (!logs) return logs.error();
  if (busy()) return read;
  s = step.run("SELECT coalesce(max(id), 0) FROM main.logs", {}, [&](const platform::SqlRow& row) {
    read.top = row.integer(0);
    return false;
  });
  if (!s) return s.error();
  if (busy()) return read;

  // Ids that went back mean another database in the same file: its rows count by their time.
  const bool byId = rows.after.has_value() && read.top >= *rows.after;
  if (byId && read.top == *rows.after) return read;
  if (!byId && (!rows.any || (rows.since.has_value() && !logs->timed))) return read;
  const std::optional<std::int64_t> after = byId ? rows.after : std::nullopt;
  const std::optional<std::int64_t> since = byId ? std::nullopt : rows.since;
  s = newLines(step, *logs, after, since, true, read);
  if (!s) {
    // A level too large for a query, or a failure the slower way meets again.
    read.lines.clear();
    s = newLines(step, *logs, after, since, false, read);
  }
  if (!s) return s.error();
  read.busy = step.busy;
  return read;
}

// Opens the database in `mode` and reads it; closed again before this returns.
Result<StoreRead> readStoreAt(platform::Databases& databases, const std::string& path, ReadMode mode,
                              std::chrono::milliseconds budget, const NewRows& rows) {
  auto db = databases.open(path, mode, budget);
  if (!db) return db.error();
  return readStore(**db, path, rows);
}

// Which rows of the database with identity `id` are new. A database seen for the first time
// (`before` is null) is taken at its end; the same file is read above its cursor; another file
// (replaced, or found where there was none) for its rows logged since the cycle that last looked
// there. The rows' times are the clock's: when it now reads earlier than at that cycle, it was set
// back since, and a row logged after that cycle may carry any earlier time, so every row of the
// other file is read.
NewRows newRows(const StoreCursor* before, const std::string& id, std::int64_t now) {
  NewRows rows;
  if (before != nullptr) {
    if (!before->FileID.empty() && before->FileID == id) rows.after = before->LastID;
    if (before->At > 0) {
      rows.any = true;
      if (before->At <= now) rows.since = before->At;
    }
  }
  return rows;
}

// Reads the database in the mode its side files call for. The last writer may have closed the
// database since its side files were looked at: the shared read does not make a -wal file again,
// and the database is read as its side files are now.
Result<StoreRead> readStoreFile(const Context& ctx, const std::string& path, std::chrono::milliseconds budget,
                                const NewRows& rows) {
  auto mode = readMode(ctx.disk, path);
  if (!mode) return mode.error();
  auto read = readStoreAt(ctx.databases, path, *mode, budget, rows);
  if (!read && *mode == ReadMode::shared) {
    auto again = readMode(ctx.disk, path);
    if (again && *again != ReadMode::shared) read = readStoreAt(ctx.databases, path, *again, budget, rows);
  }
  return read;
}

// Classifies the rows read, oldest first: a startup failure sets the state's event.
void classifyRows(const StoreRead& read, const std::string& gatewayHost, MonitorState& state, std::int64_t now) {
  for (auto line = read.lines.rbegin(); line != read.lines.rend(); ++line) {
    std::string code = startupError(*line, gatewayHost);
    if (!code.empty()) {
      state.Event = std::move(code);
      state.EventAt = now;
    }
  }
}

}  // namespace

std::vector<std::string> logStorePaths(const Context& ctx, const std::vector<std::string>& homes) {
  std::vector<std::string> folders;
  for (const std::string& home : homes) {
    folders.push_back(paths::join(home, "log"));
    folders.push_back(home);
  }
  for (const std::string& home : homes) {
    if (auto configured = configuredSqliteHome(ctx, home)) folders.push_back(*configured);
  }
  if (auto env = absoluteSetting(ctx.env.get("CODEX_SQLITE_HOME"))) folders.push_back(*env);

  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    std::string path = paths::join(folder, kLogStoreName);
    if (seen.insert(pathKey(path)).second) out.push_back(std::move(path));
  }
  return out;
}

Result<bool> scanLogStores(const Context& ctx, const std::vector<std::string>& homes, MonitorState& state,
                           std::int64_t now, std::chrono::milliseconds budget) {
  if (!ctx.databases.available()) return false;
  const std::map<std::string, StoreCursor> previous = state.Stores.value_or(std::map<std::string, StoreCursor>());
  std::map<std::string, StoreCursor> next;
  std::optional<Error> failed;
  bool found = false;
  const std::string gatewayHost = urlHost(ctx.gateway.origin);

  for (const std::string& path : logStorePaths(ctx, homes)) {
    const auto it = previous.find(path);
    const StoreCursor* before = it != previous.end() ? &it->second : nullptr;
    // Nothing there, or nothing that could be measured: a database found there later is read
    // for its rows logged from this cycle on.
    const StoreCursor unmeasured{0, "", now};
    // A database that cannot be read now keeps its cursor; one seen for the first time gets the
    // mark above, so that its older rows are never read.
    const auto keep = [&] { next[path] = before != nullptr ? *before : unmeasured; };
    const auto fail = [&](Error error) {
      keep();
      if (!failed) failed.emplace(std::move(error));
    };

    auto id = storeIdentity(ctx.disk, path);
    if (!id) {
      fail(id.error());
      continue;
    }
    if (!*id) {
      next[path] = unmeasured;
      continue;
    }
    found = true;

    auto read = readStoreFile(ctx, path, budget, newRows(before, **id, now));
    if (!read) {
      fail(read.error());
      continue;
    }
    if (read->busy) {
      keep();
      continue;
    }
    next[path] = StoreCursor{read->top, **id, now};
    classifyRows(*read, gatewayHost, state, now);
  }

  state.Stores = std::move(next);
  if (failed) return std::move(*failed);
  return found;
}

}  // namespace orvel::monitor
