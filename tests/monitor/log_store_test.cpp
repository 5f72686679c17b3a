// Codex's log database read by the monitor, against real databases that a real SQLite writer
// keeps open in WAL mode (tests/monitor/store_writer.cpp): the first cycle, the codes rows give,
// both schemas, pruned rows, a replaced file, a writer's lock, damaged files, the limits per cycle,
// the files that are never created, and where the databases are looked for.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <cstdio>
#endif

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "monitor/log_store.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/doubles.h"
#include "support/pass_through_disk.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel::monitor {
namespace {

constexpr std::int64_t kNow = 1765800000;
constexpr char kGateway[] = "http://127.0.0.1:47720";
const std::string kGateway401 =
    "session_loop{thread_id=01a27a3a}:turn: stream disconnected - retrying sampling request (1/5 in 212ms)... "
    "sampling_error=unexpected status 401 Unauthorized: Invalid token, url: http://127.0.0.1:47720/v1/responses";

std::string writerPath() {
  auto writer = platform::getEnv("ORVEL_STORE_WRITER");
  return writer ? *writer : "";
}

// One Codex home whose log database a writer process fills.
struct StoreHome {
  StoreHome() {
    tc.ctx.gateway.origin = kGateway;
    test::makeDir(home);
    test::makeDir(log);
  }
  test::TempDir dir;
  std::string home = dir / "home";
  std::string log = paths::join(home, "log");
  std::string db = paths::join(log, "logs_2.sqlite");
  test::TestContext tc;
  MonitorState state;
  std::int64_t now = kNow;
  std::unique_ptr<test::Background> writer;
  int steps = 0;

  Result<bool> scan() {
    now += 60;
    return scanLogStores(tc.ctx, {home}, state, now);
  }
  // Runs a writer to its end: the steps, then the database closed.
  void write(std::vector<std::string> stepList) { write(db, std::move(stepList)); }
  void write(const std::string& path, std::vector<std::string> stepList) {
    stepList.insert(stepList.begin(), path);
    stepList.push_back("exit");
    const test::Outcome o = test::runProcess(writerPath(), stepList);
    ASSERT_EQ(o.exitCode, 0) << o.err;
  }
  // Starts a writer that keeps the database open after its steps.
  void hold(std::vector<std::string> stepList) {
    stepList.insert(stepList.begin(), db);
    writer = std::make_unique<test::Background>(writerPath(), stepList, dir / "writer.out");
    ASSERT_TRUE(writer->waitForOutput("ready")) << test::readAll(dir / "writer.out");
  }
  // One more step for the holding writer, done when this returns.
  void step(const std::string& s) {
    std::string all = test::exists(db + ".steps") ? test::readAll(db + ".steps") : "";
    test::writeAll(db + ".steps", all + s + "\n");
    ASSERT_TRUE(writer->waitForOutput("done " + std::to_string(++steps) + "."))
        << test::readAll(dir / "writer.out");
  }
  StoreCursor cursor() const { return state.Stores->at(db); }
};

class LogStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (writerPath().empty()) GTEST_FAIL() << "ORVEL_STORE_WRITER is not set";
    ASSERT_TRUE(platform::systemDatabases().available()) << "no SQLite on this system";
  }
};

TEST_F(LogStore, FirstCycleStartsAtTheEndThenNewRowsCount) {
  StoreHome h;
  h.hold({"create|feedback_log_body", "fill|40|DEBUG|codex_core|quiet", "add|WARN|codex_core::responses_retry|" + kGateway401});
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  EXPECT_EQ(h.state.Event, "");  // written before the monitor's first cycle
  EXPECT_EQ(h.cursor().LastID, 41);

  h.step("add|WARN|codex_core::responses_retry|" + kGateway401);
  r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "auth_401");
  EXPECT_EQ(h.state.EventAt, h.now);
  EXPECT_EQ(h.cursor().LastID, 42);

  h.state.Event.clear();
  r = h.scan();  // nothing new: nothing classified again
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "");
}

// Each row alone in a cycle, with the writer holding the database open.
TEST_F(LogStore, RowsGiveTheirCodes) {
  struct Case {
    std::string row;  // add|LEVEL|TARGET|TEXT
    std::string code;
  };
  const std::vector<Case> cases = {
      {"add|WARN|codex_core::responses_retry|" + kGateway401, "auth_401"},
      {"add|WARN|codex_core::responses_retry|sampling_error=unexpected status 401 Unauthorized: Incorrect API key "
       "provided, url: https://api.openai.com/v1/responses",
       "official_401"},
      {"add|WARN|codex_core::client|exceeded retry limit, last status: 429 Too Many Requests", "rate_limited"},
      {"add|ERROR|codex_login::auth|provider auth command `C:\\Users\\u\\AppData\\orvel-pin-1.2.0.exe` timed out "
       "after 5000 ms",
       "auth_401"},
      {"add|ERROR|codex_login::auth|provider auth command `orvel-pin-1.2.0.exe` exited with status exit status: 1",
       "auth_401"},
      {"add|ERROR|codex_login::auth|provider auth command `orvel-pin-1.2.0.exe` produced an empty token", "auth_401"},
      {"add|ERROR|codex_core::client|error sending request for url (http://127.0.0.1:47720/v1/responses)",
       "network_error"},
      // Codex's own calls to GitHub say nothing about the gateway.
      {"add|ERROR|codex_tui::updates|Failed to update version: error sending request for url "
       "(https://api.github.com/repos/openai/codex/releases/latest)",
       ""},
      // Below WARN, nothing counts.
      {"add|INFO|codex_core::client|" + kGateway401, ""},
      {"add|DEBUG|codex_core::client|exceeded retry limit, last status: 429 Too Many Requests", ""},
      {"add|TRACE|codex_login::auth|provider auth command `x` produced an empty token", ""},
  };
  StoreHome h;
  h.hold({"create|feedback_log_body"});
  ASSERT_TRUE(h.scan());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    h.state.Event.clear();
    h.step(c.row);
    auto r = h.scan();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, c.code);
  }
  // No row's text is kept: the state holds codes, ids and identities only.
  const std::string saved = encodeMonitorState(h.state);
  for (const char* text : {"Invalid token", "codex_core", "provider auth", "127.0.0.1:47720/v1", "github"}) {
    EXPECT_EQ(saved.find(text), std::string::npos) << text;
  }
}

TEST_F(LogStore, FirstSchemaCalledTheBodyMessage) {
  StoreHome h;
  h.hold({"create|message"});
  ASSERT_TRUE(h.scan());
  h.step("add|ERROR|codex_core::client|exceeded retry limit, last status: 429 Too Many Requests");
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "rate_limited");
}

TEST_F(LogStore, PrunedRowsAndAnEmptiedTable) {
  StoreHome h;
  h.hold({"create|feedback_log_body", "fill|100|DEBUG|codex_core|old"});
  ASSERT_TRUE(h.scan());
  h.step("prune|90");
  h.step("add|WARN|codex_core|" + kGateway401);
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "auth_401");
  EXPECT_EQ(h.cursor().LastID, 101);

  // Every row gone, then new ones: ids go on from where they were, and the new rows are read.
  h.step("prune|1000");
  ASSERT_TRUE(h.scan());
  h.state.Event.clear();
  h.step("add|WARN|codex_core::client|exceeded retry limit, last status: 429 Too Many Requests");
  r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "rate_limited");
  EXPECT_EQ(h.cursor().LastID, 102);
}

// The desktop app deletes and creates its database again: the new file's rows logged since the
// last cycle are read, the older ones are not.
TEST_F(LogStore, ReplacedDatabaseIsReadForTheRowsLoggedSinceTheLastCycle) {
  struct Case {
    const char* name;
    int since;  // when the 429 row was logged, seconds after the last cycle (negative: before)
    std::string code;
  };
  const std::vector<Case> cases = {
      {"logged since the last cycle", 20, "rate_limited"},
      {"logged in the second of the last cycle", 0, "rate_limited"},
      {"logged before the last cycle", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreHome h;
    h.write({"create|feedback_log_body", "fill|50|DEBUG|codex_core|old"});
    ASSERT_TRUE(h.scan());
    EXPECT_EQ(h.cursor().LastID, 50);
    const std::int64_t last = h.now;
    test::removeAll(h.db);
    h.write({"create|feedback_log_body", "time|" + std::to_string(last - 300), "add|WARN|codex_core|" + kGateway401,
             "time|" + std::to_string(last + c.since),
             "add|WARN|codex_core::client|exceeded retry limit, last status: 429 Too Many Requests",
             "time|" + std::to_string(last + 30), "fill|2|DEBUG|codex_core|new"});
    auto r = h.scan();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, c.code);
    EXPECT_EQ(h.cursor().LastID, 4);
    h.state.Event.clear();
    h.hold({"add|ERROR|codex_login::auth|provider auth command `x` produced an empty token"});
    r = h.scan();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, "auth_401");
    EXPECT_EQ(h.cursor().LastID, 5);
  }
}

// The clock set back or forward between two cycles: a database recreated since the last cycle is
// read for the 401 logged 40 s before this one, whatever the time the last cycle was stamped with.
TEST_F(LogStore, RecreatedDatabaseIsReadWhateverTheClockDid) {
  constexpr std::int64_t kDay = 86400;
  struct Case {
    const char* name;
    std::vector<std::int64_t> cycles;  // the times of the cycles before the database is recreated
    std::int64_t now;                  // the time of the cycle after
  };
  const std::vector<Case> cases = {
      {"the clock left alone", {kNow}, kNow + 60},
      {"the clock set back a day", {kNow}, kNow - kDay + 60},
      {"the clock a year ahead, then set right", {kNow, kNow + 365 * kDay}, kNow + 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreHome h;
    h.write({"create|feedback_log_body", "fill|50|DEBUG|codex_core|old"});
    for (std::int64_t at : c.cycles) ASSERT_TRUE(scanLogStores(h.tc.ctx, {h.home}, h.state, at));
    test::removeAll(h.db);
    h.write({"create|feedback_log_body", "time|" + std::to_string(c.now - 40), "add|WARN|codex_core|" + kGateway401,
             "fill|2|DEBUG|codex_core|new"});
    auto r = scanLogStores(h.tc.ctx, {h.home}, h.state, c.now);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, "auth_401");
    EXPECT_EQ(h.cursor().LastID, 3);
  }
}

// Held in exclusive locking mode when first seen: once free, the rows logged before the monitor
// first looked are not read, the later ones are.
TEST_F(LogStore, BusyWhenFirstSeenThenOnlyLaterRows) {
  StoreHome h;
  h.hold({"create|feedback_log_body", "time|" + std::to_string(kNow - 86400), "fill|20|WARN|codex_core|" + kGateway401,
          "lock"});
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  const std::int64_t first = h.now;
  EXPECT_EQ(h.cursor().FileID, "");
  r = h.scan();  // still held
  ASSERT_TRUE(r) << r.error().message();
  h.step("unlock");
  h.step("time|" + std::to_string(first + 70));
  h.step("add|INFO|codex_core|all well");
  r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "");
  EXPECT_EQ(h.cursor().LastID, 22);
  h.step("add|WARN|codex_core::client|exceeded retry limit, last status: 429 Too Many Requests");
  r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "rate_limited");
}

// A home pinned later, or pinned again after an unpin, brings its database as it is; a database
// created later where the monitor looked before is read for the rows logged since.
TEST_F(LogStore, DatabasesOfAHomeWatchedForTheFirstTime) {
  StoreHome h;
  const std::string other = h.dir / "other";
  test::makeDir(other);
  const std::string otherDb = paths::join(other, "logs_2.sqlite");
  h.write({"create|feedback_log_body"});
  h.write(otherDb, {"create|feedback_log_body", "add|WARN|codex_core|" + kGateway401});
  ASSERT_TRUE(h.scan());
  auto r = scanLogStores(h.tc.ctx, {h.home, other}, h.state, h.now += 60);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "");
  EXPECT_EQ(h.state.Stores->at(otherDb).LastID, 1);

  // Unpinned, then pinned again.
  ASSERT_TRUE(scanLogStores(h.tc.ctx, {}, h.state, h.now += 60));
  h.write(otherDb, {"time|" + std::to_string(h.now + 10), "add|WARN|codex_core|" + kGateway401});
  r = scanLogStores(h.tc.ctx, {h.home, other}, h.state, h.now += 60);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "");
  EXPECT_EQ(h.state.Stores->at(otherDb).LastID, 2);

  // A database where there was none: its rows logged since the cycle that looked are new.
  const std::string late = paths::join(other, "log/logs_2.sqlite");
  test::makeDir(paths::join(other, "log"));
  h.write(late, {"create|feedback_log_body", "time|" + std::to_string(h.now - 10),
                 "add|WARN|codex_core|" + kGateway401, "time|" + std::to_string(h.now + 10),
                 "add|WARN|codex_core::client|exceeded retry limit, last status: 429 Too Many Requests"});
  r = scanLogStores(h.tc.ctx, {h.home, other}, h.state, h.now += 60);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "rate_limited");
}

TEST_F(LogStore, LockedByAWriterThenReadOnTheNextCycle) {
  StoreHome h;
  h.hold({"create|feedback_log_body"});
  ASSERT_TRUE(h.scan());
  h.step("add|WARN|codex_core|" + kGateway401);
  h.step("lock");
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();  // the cycle goes on
  EXPECT_EQ(h.state.Event, "");
  EXPECT_EQ(h.cursor().LastID, 0);  // the cursor stays where it was
  h.step("unlock");
  r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "auth_401");  // nothing lost
  EXPECT_EQ(h.cursor().LastID, 2);       // the writer's own row at "lock" included
}

TEST_F(LogStore, DamagedOrForeignFileFailsAndKeepsTheCursor) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"not a database", std::string(4096, 'x')},
      {"a database cut short", ""},  // filled in below from a real database
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreHome h;
    h.write({"create|feedback_log_body", "fill|500|DEBUG|codex_core|" + std::string(200, 'd')});
    ASSERT_TRUE(h.scan());
    const StoreCursor before = h.cursor();
    const std::string whole = test::readAll(h.db);
    test::removeAll(h.db);
    test::writeAll(h.db, c.bytes.empty() ? whole.substr(0, 8192) : c.bytes);
    auto r = h.scan();
    EXPECT_FALSE(r);
    EXPECT_EQ(h.cursor().LastID, before.LastID);
    EXPECT_EQ(h.state.Event, "");
  }
}

// Databases that will not answer: a "logs" view over a query without end, and a real table whose
// ids have no index, too large to scan in the time a database is given. Each fails alone, and the
// database beside it in the same home is read in the same cycle.
TEST_F(LogStore, DatabaseThatWillNotAnswerFailsAlone) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    milliseconds budget;
  };
  const std::vector<Case> cases = {
      {"endless view",
       {"sql|CREATE VIEW logs AS WITH RECURSIVE c(id) AS (SELECT 1 UNION ALL SELECT id+1 FROM c) SELECT id, 'ERROR' "
        "AS level, 'codex' AS target, 'x' AS message FROM c"},
       kStoreTimeBudget},
      {"table too large to scan in time",
       {"sql|CREATE TABLE logs (id INTEGER, ts INTEGER, level TEXT, target TEXT, feedback_log_body TEXT)",
        "sql|WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 400000) INSERT INTO logs "
        "SELECT x, x, 'DEBUG', 'codex', 'quiet' FROM n"},
       milliseconds(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreHome h;
    const std::string beside = paths::join(h.home, "logs_2.sqlite");
    h.write(c.steps);
    h.write(beside, {"create|feedback_log_body", "fill|3|DEBUG|codex_core|quiet"});
    auto r = scanLogStores(h.tc.ctx, {h.home}, h.state, h.now += 60, c.budget);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(h.db), std::string::npos) << r.error().message();
    EXPECT_EQ(h.cursor().FileID, "");  // looked at, nothing measured
    EXPECT_EQ(h.state.Stores->at(beside).LastID, 3);

    h.write(beside, {"add|WARN|codex_core|" + kGateway401});
    r = scanLogStores(h.tc.ctx, {h.home}, h.state, h.now += 60, c.budget);
    ASSERT_FALSE(r);
    EXPECT_EQ(h.state.Event, "auth_401");
    EXPECT_EQ(h.state.Stores->at(beside).LastID, 4);
  }
}

// The same large table without an index is read when it has the time (a minute here, so that a
// loaded machine cannot make it fail).
TEST_F(LogStore, LargeTableWithoutAnIndexInItsTime) {
  const std::chrono::milliseconds minute(60000);
  StoreHome h;
  h.write({"sql|CREATE TABLE logs (id INTEGER, ts INTEGER, level TEXT, target TEXT, feedback_log_body TEXT)",
           "sql|WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 400000) INSERT INTO logs "
           "SELECT x, x, 'DEBUG', 'codex', 'quiet' FROM n"});
  auto r = scanLogStores(h.tc.ctx, {h.home}, h.state, h.now += 60, minute);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.cursor().LastID, 400000);
  h.write({"sql|INSERT INTO logs VALUES (400001, 0, 'WARN', 'codex_core', '" + kGateway401 + "')"});
  r = scanLogStores(h.tc.ctx, {h.home}, h.state, h.now += 60, minute);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "auth_401");
}

TEST_F(LogStore, NewestRowsWithinTheLimitsOfOneCycle) {
  struct Case {
    const char* name;
    std::string after;  // rows written after the 429 row
    std::string code;
    std::int64_t last;  // the cursor after the cycle
  };
  const std::string padding = "warning that means nothing here " + std::string(60, 'p');
  const std::vector<Case> cases = {
      {"under the byte limit", "fill|500|WARN|codex_core|" + padding, "rate_limited", 501},
      {"pushed out by 64 KiB of newer warnings", "fill|1000|WARN|codex_core|" + padding, "", 1001},
      {"pushed out of the row window", "fill|65536|TRACE|codex_core|t", "", 65537},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreHome h;
    h.write({"create|feedback_log_body"});
    ASSERT_TRUE(h.scan());
    h.write({"add|WARN|codex_core::client|exceeded retry limit, last status: 429 Too Many Requests", c.after});
    auto r = h.scan();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, c.code);
    EXPECT_EQ(h.cursor().LastID, c.last);
  }
}

// A row with a value of megabytes: only the bytes the line can hold are read of it. The file is
// then cut short by the last 64 KiB of that value (the header told of the lost pages), so that a
// read of the whole value fails where one of its first bytes does not.
TEST_F(LogStore, OfALargeValueOnlyWhatTheLineHoldsIsRead) {
  const std::string padding = "replace(hex(zeroblob(1048576)), '0', 'x')";  // 2 MiB
  struct Case {
    const char* name;
    std::string level, body;  // SQL expressions
    std::string code;
  };
  const std::vector<Case> cases = {
      {"a large message", "'WARN'", "'" + kGateway401 + " ' || " + padding, "auth_401"},
      {"a large level", "'WARN' || " + padding, "'" + kGateway401 + "'", ""},
  };
  for (const Case& c : cases) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cut ? ", the file cut short" : ""));
      StoreHome h;
      h.write({"create|feedback_log_body", "fill|3|DEBUG|codex_core|quiet"});
      ASSERT_TRUE(h.scan());
      h.write({"sql|PRAGMA journal_mode=DELETE", "sql|INSERT INTO logs (ts, level, target, feedback_log_body) VALUES (0, " +
                                                       c.level + ", 'codex_core', " + c.body + ")"});
      if (cut) {
        std::string bytes = test::readAll(h.db);
        const std::size_t page = 4096, pages = bytes.size() / page - 16;
        bytes.resize(pages * page);
        for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<char>(pages >> (8 * (3 - i)));  // the page count
        test::writeAll(h.db, bytes);  // in place: the same file
      }
      auto r = h.scan();
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(h.state.Event, c.code);
      EXPECT_EQ(h.cursor().LastID, 4);
    }
  }
}

// The database a real Codex 0.169.0 session wrote (405 rows: retries after the gateway's 401,
// failed GitHub calls, and much below WARN), where the shared fixtures are beside the project.
TEST_F(LogStore, ARealCodexSession) {
  const std::string fixture = test::sourcePath("../shared/fixtures/codex-0.169.0/logs_2.sqlite");
  if (!test::exists(fixture)) GTEST_SKIP() << "no shared fixtures beside the project";
  StoreHome h;
  test::writeAll(h.db, test::readAll(fixture));
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.cursor().LastID, 405);
  EXPECT_EQ(h.state.Event, "");  // the first cycle

  h.state.Stores->at(h.db).LastID = 0;  // as if the whole session came after the last cycle
  r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "auth_401");  // the gateway (127.0.0.1) refused the token
  EXPECT_EQ(test::listDir(h.log), "logs_2.sqlite");
}

TEST_F(LogStore, NothingIsCreated) {
  StoreHome h;
  auto r = h.scan();  // no database at all
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(*r);
  EXPECT_EQ(test::listDir(h.log), "");

  // A database nobody has open is read without its -wal and -shm files.
  h.write({"create|feedback_log_body", "time|" + std::to_string(h.now + 10), "add|WARN|codex_core|" + kGateway401});
  ASSERT_EQ(test::listDir(h.log), "logs_2.sqlite");
  r = h.scan();  // a database where there was none: its rows since the last cycle
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  EXPECT_EQ(h.state.Event, "auth_401");
  EXPECT_EQ(test::listDir(h.log), "logs_2.sqlite");
}

// Answers for the side files of a database as they were while Codex still had it open.
class StaleSideFilesDisk final : public test::PassThroughDisk {
 public:
  using PassThroughDisk::PassThroughDisk;
  int stale = 0;  // examinations still to answer "there"
  Result<platform::FileKind> examine(const std::string& p) override {
    if (stale > 0 && (p.ends_with("-wal") || p.ends_with("-shm"))) {
      --stale;
      return platform::FileKind::regular;
    }
    return PassThroughDisk::examine(p);
  }
};

// Codex closes its database (its -wal and -shm files go) between the look at the side files and
// the read: the read does not make them again, and the database is read alone.
TEST_F(LogStore, SideFilesGoneSinceTheLookAreNotMadeAgain) {
  StoreHome h;
  h.write({"create|feedback_log_body"});
  ASSERT_TRUE(h.scan());
  h.write({"add|WARN|codex_core|" + kGateway401});
  ASSERT_EQ(test::listDir(h.log), "logs_2.sqlite");
  StaleSideFilesDisk disk(platform::systemDisk());
  test::TestContext tc(disk);
  tc.ctx.gateway.origin = kGateway;
  disk.stale = 2;
  auto r = scanLogStores(tc.ctx, {h.home}, h.state, h.now += 60);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "auth_401");
  EXPECT_EQ(h.cursor().LastID, 1);
  EXPECT_EQ(test::listDir(h.log), "logs_2.sqlite");
}

// Codex killed while it held its database, and its -shm file removed since: the rows that only
// its -wal holds are read, every cycle, without a file made, written or removed. The same when
// the monitor sees the database for the first time: its end is taken with the -wal's rows.
TEST_F(LogStore, AWalWithoutItsShmIsReadWithItsRows) {
  for (const bool seenBefore : {true, false}) {
    SCOPED_TRACE(seenBefore ? "a database read before" : "a database seen for the first time");
    StoreHome h;
    h.hold({"create|feedback_log_body", "fill|5|DEBUG|codex_core|quiet"});
    if (seenBefore) {
      ASSERT_TRUE(h.scan());
    }
    h.step("add|WARN|codex_core|" + kGateway401);
    h.writer->kill();
    test::removeAll(h.db + ".steps");
    ASSERT_TRUE(test::exists(h.db + "-wal"));
    test::removeAll(h.db + "-shm");
    const std::string files = test::listDir(h.log);
    const std::string db = test::readAll(h.db), wal = test::readAll(h.db + "-wal");

    for (int cycle = 0; cycle < 2; ++cycle) {
      auto r = h.scan();
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(h.state.Event, seenBefore && cycle == 0 ? "auth_401" : "");
      EXPECT_EQ(h.cursor().LastID, 6);
      h.state.Event.clear();
    }
    EXPECT_EQ(test::listDir(h.log), files);
    EXPECT_TRUE(test::readAll(h.db) == db && test::readAll(h.db + "-wal") == wal);

    // Codex opens it again and goes on.
    h.hold({"add|ERROR|codex_core::client|exceeded retry limit, last status: 429 Too Many Requests"});
    auto r = h.scan();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, "rate_limited");
    EXPECT_EQ(h.cursor().LastID, 7);
  }
}

TEST_F(LogStore, WithoutSQLiteTheSourceIsSkipped) {
  class NoSqlite final : public platform::Databases {
   public:
    bool available() override { return false; }
    Result<std::unique_ptr<platform::Database>> open(const std::string&, platform::ReadMode,
                                                     std::chrono::milliseconds) override {
      ADD_FAILURE() << "opened without SQLite";
      return Error("no SQLite");
    }
  } none;
  StoreHome h;
  h.write({"create|feedback_log_body", "add|WARN|codex_core|" + kGateway401});
  Context ctx{h.tc.ctx.disk, h.tc.clock, h.tc.random, h.tc.env, h.tc.scripts, h.tc.notifier, h.tc.ctx.gateway, none};
  auto r = scanLogStores(ctx, {h.home}, h.state, kNow);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(*r);
  EXPECT_FALSE(h.state.Stores.has_value());  // the first cycle comes once SQLite is there
}

TEST(LogStorePaths, HomesSettingAndEnvironment) {
  test::TempDir dir;
  test::TestContext tc;
  const std::string a = dir / "a", b = dir / "b", shared = dir / "shared", env = dir / "env";
  test::makeDir(a);
  test::makeDir(b);
  test::writeAll(paths::join(a, "config.toml"), "sqlite_home = '" + shared + "'\n");
  test::writeAll(paths::join(b, "config.toml"), "sqlite_home = 'relative/dir'\n");
  tc.env.vars["CODEX_SQLITE_HOME"] = env;
  const auto got = logStorePaths(tc.ctx, {a, b});
  const std::vector<std::string> want = {
      paths::join(a, "log/logs_2.sqlite"), paths::join(a, "logs_2.sqlite"), paths::join(b, "log/logs_2.sqlite"),
      paths::join(b, "logs_2.sqlite"),     paths::join(shared, "logs_2.sqlite"), paths::join(env, "logs_2.sqlite"),
  };
  EXPECT_EQ(got, want);

  // A relative variable names nothing, and a folder already listed is listed once.
  tc.env.vars["CODEX_SQLITE_HOME"] = "relative";
  EXPECT_EQ(logStorePaths(tc.ctx, {a}).size(), 3u);
  tc.env.vars["CODEX_SQLITE_HOME"] = a;
  EXPECT_EQ(logStorePaths(tc.ctx, {a}).size(), 3u);
}

#ifndef _WIN32
// Wine shows a Unix link as the file it points at, so only the native build sees these.
TEST_F(LogStore, LinkedDatabaseIsRefused) {
  StoreHome h;
  h.write({"create|feedback_log_body", "add|WARN|codex_core|" + kGateway401});
  const std::string real = h.dir / "elsewhere.sqlite";
  ASSERT_EQ(::rename(h.db.c_str(), real.c_str()), 0);
  ASSERT_EQ(::symlink(real.c_str(), h.db.c_str()), 0);
  h.state.Stores.emplace();
  auto r = h.scan();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("路径含链接，未自动修改："), std::string::npos) << r.error().message();
  EXPECT_EQ(h.state.Event, "");
}
#endif

}  // namespace
}  // namespace orvel::monitor
