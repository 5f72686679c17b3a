// Benchmark of one cycle over Codex's log database at a realistic worst: 1,000,000 rows (Codex's
// schema and index, mostly TRACE to INFO rows, a WARN now and then) and 10,000 new ones since the
// last cycle, read while a writer holds the database open in WAL mode. Prints the time of each
// round, the fastest and median, and the process's peak memory before and after the scans, which
// the per-cycle limits bound whatever the database's size; last, one cycle over a single WARN row
// whose message is 200 MB, and the memory it takes; and the first cycle over a copy of the database
// and its -wal without the -shm. Run by bench/store.sh, natively and under Wine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "monitor/log_store.h"
#include "platform/paths.h"
#include "platform/sqlite_api.h"
#include "support/doubles.h"
#include "../sql_script.h"

using namespace orvel;
using namespace orvel::platform;

namespace {

const SqliteApi* api = nullptr;
SqliteHandle* writer = nullptr;

bool exec(const std::string& sql) { return test::runSql(*api, writer, sql); }

// `count` rows like Codex's: one in 64 a WARN retry after a 401, the others TRACE to INFO span
// lines of about 200 bytes.
bool addRows(int count) {
  return exec(
      "BEGIN; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(count) +
      ") INSERT INTO logs (ts, ts_nanos, level, target, feedback_log_body, thread_id, estimated_bytes) SELECT "
      "1765800000 + x / 100, x, CASE WHEN x % 64 = 0 THEN 'WARN' WHEN x % 3 = 0 THEN 'INFO' WHEN x % 3 = 1 "
      "THEN 'DEBUG' ELSE 'TRACE' END, CASE WHEN x % 64 = 0 THEN 'codex_core::responses_retry' ELSE "
      "'codex_core_plugins::manager' END, CASE WHEN x % 64 = 0 THEN 'stream disconnected - retrying sampling "
      "request (1/5 in 218ms)... sampling_error=unexpected status 401 Unauthorized: Invalid token, url: "
      "http://127.0.0.1:18932/v1/responses' ELSE 'plugins_for_config{otel.name=\"plugins_for_config\" "
      "plugins_enabled=true}: close time.busy=432us time.idle=98.7us row=' || x END, '01a27a3a-a0be-7c13-88fe-' || "
      "(x % 8), 200 FROM n; COMMIT;");
}

// Peak resident memory in KiB from /proc (Wine's process is a Linux process too); -1 elsewhere.
long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::filesystem::path fsPath(const std::string& p) { return std::filesystem::path(std::u8string(p.begin(), p.end())); }

// Starts the peak over from the memory in use now (Linux 4.0 and later; Wine's process too).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: store_bench WORKDIR\n");
    return 2;
  }
  api = sqliteApi();
  if (api == nullptr) {
    std::fprintf(stderr, "no SQLite on this system\n");
    return 1;
  }
  const std::string home = paths::join(argv[1], "home");
  const std::string log = paths::join(home, "log");
  test::TestContext tc;
  tc.ctx.gateway.origin = "http://127.0.0.1:18932";
  if (!tc.ctx.disk.createDirectories(log)) return 1;
  const std::string db = paths::join(log, "logs_2.sqlite");
  if (api->open_v2(db.c_str(), &writer, kOpenReadWrite | kOpenCreate, nullptr) != kSqliteOk) return 1;
  const auto s0 = std::chrono::steady_clock::now();
  if (!exec("PRAGMA journal_mode=WAL; CREATE TABLE logs (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL,"
            " ts_nanos INTEGER NOT NULL, level TEXT NOT NULL, target TEXT NOT NULL, feedback_log_body TEXT,"
            " module_path TEXT, file TEXT, line INTEGER, thread_id TEXT, process_uuid TEXT,"
            " estimated_bytes INTEGER NOT NULL DEFAULT 0);"
            "CREATE INDEX idx_logs_ts ON logs(ts DESC, ts_nanos DESC, id DESC);") ||
      !addRows(1000000)) {
    return 1;
  }
  std::printf("database of 1,000,000 rows written in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count());

  monitor::MonitorState state;
  std::int64_t now = 1765800000;
  if (!monitor::scanLogStores(tc.ctx, {home}, state, now)) return 1;  // the first cycle: the end only
  const long before = peakKiB();

  std::vector<double> ms;
  for (int round = 0; round < 7; ++round) {
    if (!addRows(10000)) return 1;
    now += 60;
    state.Event.clear();
    const auto t0 = std::chrono::steady_clock::now();
    auto found = monitor::scanLogStores(tc.ctx, {home}, state, now);
    const auto t1 = std::chrono::steady_clock::now();
    if (!found || !*found || state.Event != "auth_401") {
      std::fprintf(stderr, "scan failed: %s\n", found ? state.Event.c_str() : found.error().message().c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::printf("round %d: %.1f ms for 10,000 new rows\n", round + 1, ms.back());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("cycle over 1,000,000 rows with 10,000 new: fastest %.1f ms, median %.1f ms\n", ms.front(),
              ms[ms.size() / 2]);
  std::printf("peak memory: %ld KiB after writing and the first cycle, %ld KiB after the cycles\n", before,
              peakKiB());

  // One WARN row whose message is 200 MB: the cycle reads of it only what the line can hold.
  if (!exec("INSERT INTO logs (ts, ts_nanos, level, target, feedback_log_body) VALUES (1765800000, 0, 'WARN', "
            "'codex_core::responses_retry', 'unexpected status 401 Unauthorized: Invalid token, url: "
            "http://127.0.0.1:18932/v1/responses ' || replace(hex(zeroblob(100000000)), '0', 'x'));")) {
    return 1;
  }
  resetPeak();
  const long large = peakKiB();
  now += 60;
  state.Event.clear();
  const auto t0 = std::chrono::steady_clock::now();
  auto found = monitor::scanLogStores(tc.ctx, {home}, state, now);
  const auto t1 = std::chrono::steady_clock::now();
  if (!found || state.Event != "auth_401") {
    std::fprintf(stderr, "scan of the large row failed: %s\n",
                 found ? state.Event.c_str() : found.error().message().c_str());
    return 1;
  }
  std::printf("cycle over one row of a 200 MB message: %.1f ms; peak memory %ld KiB before it, %ld KiB after\n",
              std::chrono::duration<double, std::milli>(t1 - t0).count(), large, peakKiB());

  // The database and its -wal as a writer killed leaves them once its -shm is removed: copied
  // beside, while the writer is idle, without the -shm. The first cycle there builds the -wal's
  // index from the whole -wal (the 200 MB row's frames included).
  const std::string orphanHome = paths::join(argv[1], "orphan");
  const std::string orphanLog = paths::join(orphanHome, "log");
  if (!tc.ctx.disk.createDirectories(orphanLog)) return 1;
  std::error_code ec;
  const std::string orphanDb = paths::join(orphanLog, "logs_2.sqlite");
  std::filesystem::copy_file(fsPath(db), fsPath(orphanDb), ec);
  if (!ec) std::filesystem::copy_file(fsPath(db + "-wal"), fsPath(orphanDb + "-wal"), ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy the database: %s\n", ec.message().c_str());
    return 1;
  }
  const auto walBytes = std::filesystem::file_size(fsPath(orphanDb + "-wal"), ec);
  resetPeak();
  const long orphan = peakKiB();
  monitor::MonitorState orphanState;
  const auto o0 = std::chrono::steady_clock::now();
  auto orphanFound = monitor::scanLogStores(tc.ctx, {orphanHome}, orphanState, now);
  const auto o1 = std::chrono::steady_clock::now();
  if (!orphanFound || !*orphanFound || std::filesystem::exists(fsPath(orphanDb + "-shm"))) {
    std::fprintf(stderr, "scan of the -wal without its -shm failed: %s\n",
                 orphanFound ? "a -shm was made" : orphanFound.error().message().c_str());
    return 1;
  }
  std::printf("first cycle over a -wal of %.0f MB without its -shm: %.1f ms; peak memory %ld KiB before it, %ld KiB "
              "after\n",
              static_cast<double>(walBytes) / 1e6, std::chrono::duration<double, std::milli>(o1 - o0).count(), orphan,
              peakKiB());
  return api->close_v2(writer) == kSqliteOk ? 0 : 1;
}
