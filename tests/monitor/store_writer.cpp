// A Codex-like writer of a log database, through the same system SQLite the program reads with:
//   store_writer DB STEP...
// runs the steps in order, prints "ready", and keeps the database open (and locked, after "lock")
// until killed, unless the last step is "exit". While it waits, each line appended to the file
// DB.steps is run as a step and answered with "done N." (N counting from 1). Steps, fields
// separated by "|":
//   create|BODY          the table "logs" with the body column named BODY, in WAL mode
//   add|LEVEL|TARGET|TEXT    one row (into this writer's table, or into one that Codex made)
//   fill|N|LEVEL|TARGET|TEXT N rows in one transaction
//   prune|ID             deletes the rows below ID, as Codex drops old rows
//   sql|TEXT             any SQL, for databases that are not what Codex makes
//   time|TS              the rows added later are logged at TS (seconds), not at the time they are
//                        added, as Codex logs them
//   lock                 exclusive locking mode with a write, so that no reader gets in
//   unlock               normal locking mode again, and a read that lets the lock go
//   exit                 closes the database (its -wal and -shm files go) and ends
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlite_api.h"
#include "sql_script.h"

namespace {

using namespace orvel::platform;

const SqliteApi* api = nullptr;
SqliteHandle* db = nullptr;
std::string rowTime = "CAST(strftime('%s', 'now') AS INTEGER)";  // the "ts" of rows added

std::vector<std::string> fields(const std::string& step, std::size_t count) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (out.size() + 1 < count) {
    const std::size_t bar = step.find('|', from);
    if (bar == std::string::npos) break;
    out.push_back(step.substr(from, bar - from));
    from = bar + 1;
  }
  out.push_back(step.substr(from));
  return out;
}

std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

bool exec(const std::string& sql) { return orvel::test::runSql(*api, db, sql); }

// The body column of the table as it is: "feedback_log_body", or "message" in the first schema.
std::string bodyColumn() {
  SqliteStatement* stmt = nullptr;
  const char* sql = "SELECT name FROM pragma_table_info('logs') WHERE name IN ('feedback_log_body', 'message')";
  if (api->prepare_v2(db, sql, -1, &stmt, nullptr) != kSqliteOk) return "feedback_log_body";
  std::string name = "feedback_log_body";
  if (api->step(stmt) == kSqliteRow) name = reinterpret_cast<const char*>(api->column_text(stmt, 0));
  api->finalize(stmt);
  return name;
}

bool run(const std::string& step) {
  const std::string verb = step.substr(0, step.find('|'));
  if (verb == "create") {
    const auto f = fields(step, 2);
    return exec("PRAGMA journal_mode=WAL;"
                "CREATE TABLE logs (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL DEFAULT 0,"
                " ts_nanos INTEGER NOT NULL DEFAULT 0, level TEXT NOT NULL, target TEXT NOT NULL, " +
                f[1] + " TEXT, thread_id TEXT, estimated_bytes INTEGER NOT NULL DEFAULT 0);");
  }
  if (verb == "add" || verb == "fill") {
    const bool many = verb == "fill";
    const auto f = fields(step, many ? 5 : 4);
    const std::string count = many ? f[1] : "1";
    const std::size_t at = many ? 2 : 1;
    // Into this writer's table or Codex's own, whichever the database holds.
    return exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + count +
                ") INSERT INTO logs (ts, ts_nanos, level, target, " + bodyColumn() + ") SELECT " + rowTime + ", 0, " +
                literal(f[at]) + ", " + literal(f[at + 1]) + ", " + literal(f[at + 2]) + " FROM n;");
  }
  if (verb == "sql") return exec(fields(step, 2)[1]);
  if (verb == "time") {
    rowTime = std::to_string(std::stoll(fields(step, 2)[1]));
    return true;
  }
  if (verb == "prune") return exec("DELETE FROM logs WHERE id < " + fields(step, 2)[1] + ";");
  if (verb == "lock") {
    return exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                "INSERT INTO logs (ts, ts_nanos, level, target) VALUES (0, 0, 'TRACE', 'writer'); COMMIT;");
  }
  if (verb == "unlock") return exec("PRAGMA locking_mode=NORMAL; SELECT count(*) FROM logs;");
  std::cerr << "store_writer: unknown step " << step << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  api = sqliteApi();
  if (api == nullptr) {
    std::cerr << "store_writer: no SQLite on this system\n";
    return 3;
  }
  if (api->open_v2(argv[1], &db, kOpenReadWrite | kOpenCreate, nullptr) != kSqliteOk) {
    std::cerr << "store_writer: cannot open " << argv[1] << "\n";
    return 1;
  }
  bool exitAtEnd = false;
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "exit") {
      exitAtEnd = true;
    } else if (!run(step)) {
      return 1;
    }
  }
  if (exitAtEnd) return api->close_v2(db) == kSqliteOk ? 0 : 1;
  std::cout << "ready" << std::endl;
  const std::string stepsFile = std::string(argv[1]) + ".steps";
  std::size_t done = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(stepsFile, std::ios::binary);
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line) && !in.eof()) {  // a line without its line feed is not there yet
      if (++n <= done) continue;
      if (!run(line)) return 1;
      done = n;
      std::cout << "done " << n << "." << std::endl;
    }
  }
}
