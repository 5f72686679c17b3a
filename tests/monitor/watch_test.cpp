// The watch cycle with a clock the test sets, a real pin and the real test gateway: the codes,
// the balloon and report rules, the timings and the two monitor files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

#include "../gateway/test_gateway.h"
#include "monitor/watch.h"
#include "files/lock.h"
#include "pin/pin_fixture.h"
#include "platform/paths.h"
#include "platform/sqlite_api.h"
#include "sql_script.h"

namespace orvel::monitor {
namespace {

using nlohmann::json;
using test::PinHome;
using test::readAll;
using test::writeAll;

const std::string kAuthLine = "2026-12-15T15:03:48.975567Z ERROR codex_core::client: unexpected status 401 Unauthorized\n";
const std::string kRateLine =
    "2026-12-15T15:03:49.280575Z  WARN codex_core::codex: exceeded retry limit, last status: 429 Too Many Requests\n";

class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    gw = test::TestGateway::plain();
    ASSERT_NE(gw, nullptr) << "the test gateway is not running";
    gw->script({{"body", test::kPinGatewayBody}});
    h.doubles.ctx.gateway = gw->client().settings();
    h.put("config.toml", "");
    ASSERT_TRUE(h.pin().ok());
    test::makeDir(h.at("log"));
    writeAll(h.at("log/codex-tui.log"), "old line from before the monitor: unexpected status 401\n");
  }

  Status cycle() {
    gw->script({{"body", test::kPinGatewayBody}});
    return watch(h.ctx(), h.c);
  }
  std::vector<json> reports() const {
    std::vector<json> out;
    for (const json& r : gw->requests()) {
      if (r.value("method", "") == "POST") out.push_back(json::parse(r.value("body", "{}")));
    }
    return out;
  }
  json state() const { return json::parse(readAll(h.c.state("monitor-state.json"))); }
  json status() const { return json::parse(readAll(h.c.state("monitor-status.json"))); }
  int catalogFetches() const {
    int n = 0;
    for (const json& r : gw->requests()) n += r.value("method", "") == "GET" ? 1 : 0;
    return n;
  }
  // Sets fields of the state file between two cycles.
  void storeFields(const json& fields) const {
    json st = state();
    st.update(fields);
    writeAll(h.c.state("monitor-state.json"), st.dump());
  }
  void logLine(const std::string& line) const {
    writeAll(h.at("log/codex-tui.log"), readAll(h.at("log/codex-tui.log")) + line);
  }

  PinHome h;
  test::TestGateway* gw = nullptr;
};

TEST_F(Watch, FirstCycleCreatesTheInstanceTakesLogsAtTheirEndAndReportsAtOnce) {
  Status s = cycle();
  ASSERT_TRUE(s.ok()) << s.error().message();
  const json st = state();
  EXPECT_EQ(st["Instance"].get<std::string>().size(), 32u);
  EXPECT_EQ(st["Event"], "");  // the line from before the first cycle is never classified
  EXPECT_EQ(st["SentAt"], h.doubles.clock.now());
  const auto sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["codes"], json::array());
  EXPECT_EQ(sent[0]["configCount"], 1);
  EXPECT_EQ(sent[0]["logAvailable"], true);
  EXPECT_EQ(status()["uploaded"], true);
  EXPECT_TRUE(h.doubles.notifier.alerts.empty());
}

TEST_F(Watch, UnchangedCodesAreReportedEveryFiveMinutesAndChangedOnesAtOnceWithABalloon) {
  ASSERT_TRUE(cycle().ok());
  h.doubles.clock.advance(60);
  ASSERT_TRUE(cycle().ok());
  EXPECT_TRUE(reports().empty());
  h.doubles.clock.advance(240);  // 300 s after the last attempt
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(reports().size(), 1u);

  logLine(kAuthLine);
  h.doubles.clock.advance(60);
  ASSERT_TRUE(cycle().ok());
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0]["codes"], json::array({"auth_401"}));
  ASSERT_EQ(h.doubles.notifier.alerts.size(), 1u);
  EXPECT_EQ(h.doubles.notifier.alerts[0], "Codex 连接异常，请打开 Orvel 连接器检查。错误类型：auth_401");

  h.doubles.clock.advance(60);
  ASSERT_TRUE(cycle().ok());
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(h.doubles.notifier.alerts.size(), 1u);  // the same codes show nothing again
}

TEST_F(Watch, ALogEventCountsForLessThanHalfAnHour) {
  ASSERT_TRUE(cycle().ok());
  logLine(kRateLine);
  ASSERT_TRUE(cycle().ok());
  const std::int64_t found = h.doubles.clock.now();
  h.doubles.clock.set(found + 1799);
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(status()["report"]["codes"], json::array({"rate_limited"}));
  EXPECT_EQ(recentStartupWarning(h.ctx(), h.c, found + 1799),
            "Codex 返回 429，请停止反复重试并核对 Key 分组、模型和额度。429 不能单独证明 Key 错配或被封；请打开连接器检查。");
  h.doubles.clock.set(found + 1800);
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(status()["report"]["codes"], json::array());
  EXPECT_EQ(state()["Notified"], "");
  EXPECT_EQ(recentStartupWarning(h.ctx(), h.c, found + 1800), "");
}

TEST_F(Watch, ADriftedPinIsReportedAndARejectedReportFailsTheCycleUntilOneIsAccepted) {
  ASSERT_TRUE(cycle().ok());
  writeAll(h.at("config.toml"), readAll(h.at("config.toml")) + "\n[profiles.x]\n");
  h.doubles.clock.advance(60);
  gw->script({{"status", 500}});
  Status s = watch(h.ctx(), h.c);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(status()["uploaded"], false);
  EXPECT_EQ(status()["report"]["codes"], json::array({"config_drift"}));
  EXPECT_EQ(state()["UploadFailed"], true);

  h.doubles.clock.advance(60);  // same codes, no new attempt yet
  s = cycle();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "监控上报尚未成功，等待下一轮检查");
  EXPECT_TRUE(reports().empty());

  h.doubles.clock.advance(240);
  EXPECT_TRUE(cycle().ok());
}

TEST_F(Watch, ADamagedStateFileStopsTheCycleAndWritesNothing) {
  test::makeDir(h.c.stateDir);
  for (const std::string bad : {"not json", R"({"Instance":5})", R"({"SentAt":"x"})", "[]"}) {
    writeAll(h.c.state("monitor-state.json"), bad);
    test::removeAll(h.c.state("monitor-status.json"));
    Status s = cycle();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "监控状态损坏，需重新检查");
    EXPECT_EQ(readAll(h.c.state("monitor-state.json")), bad);
    EXPECT_FALSE(test::exists(h.c.state("monitor-status.json")));
    EXPECT_TRUE(gw->requests().empty());
  }
}

// The clock was set back a year (or the state came from another machine): the stored times count
// as now. The event lasts its half hour from now, --check's warning agrees with the cycle, and the
// report and the catalog refresh fall due when their intervals have passed from now.
TEST_F(Watch, StoredTimesLaterThanNowCountAsNow) {
  ASSERT_TRUE(cycle().ok());
  const std::int64_t t = h.doubles.clock.now() + 60;
  const std::int64_t ahead = t + 365 * 86400;
  storeFields({{"Event", "auth_401"}, {"EventAt", ahead}, {"AttemptAt", ahead}, {"SentAt", ahead},
               {"CatalogAttempt", ahead}, {"AttemptCodes", "auth_401"}, {"Notified", "auth_401"}});
  const std::string warning = "Codex 连接异常，请打开 Orvel 连接器检查。错误类型：auth_401";
  EXPECT_EQ(recentStartupWarning(h.ctx(), h.c, t), warning);

  h.doubles.clock.set(t);
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(status()["report"]["codes"], json::array({"auth_401"}));
  EXPECT_TRUE(reports().empty());  // attempted "now" with the same codes
  EXPECT_EQ(state()["EventAt"], t);
  EXPECT_EQ(state()["AttemptAt"], t);
  EXPECT_EQ(recentStartupWarning(h.ctx(), h.c, t), warning);

  h.doubles.clock.set(t + 300);
  ASSERT_TRUE(cycle().ok());
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0]["codes"], json::array({"auth_401"}));
  EXPECT_EQ(state()["SentAt"], t + 300);

  h.doubles.clock.set(t + 1800);
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(status()["report"]["codes"], json::array());  // the half hour from now has ended
  EXPECT_EQ(recentStartupWarning(h.ctx(), h.c, t + 1800), "");
  EXPECT_EQ(catalogFetches(), 0);

  h.doubles.clock.set(t + 3600);
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(catalogFetches(), 1);
}

// The smallest and largest times a state file can hold: no difference overflows.
TEST_F(Watch, ExtremeStoredTimes) {
  ASSERT_TRUE(cycle().ok());
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  storeFields({{"Event", "auth_401"}, {"EventAt", lowest}, {"AttemptAt", lowest}, {"CatalogAttempt", lowest}});
  h.doubles.clock.advance(60);
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(status()["report"]["codes"], json::array());  // found ages ago
  EXPECT_EQ(reports().size(), 1u);                         // the last attempt was ages ago
  EXPECT_EQ(catalogFetches(), 1);
  EXPECT_EQ(recentStartupWarning(h.ctx(), h.c, h.doubles.clock.now()), "");

  storeFields({{"Event", "rate_limited"}, {"EventAt", highest}, {"AttemptAt", highest}, {"CatalogAttempt", highest}});
  h.doubles.clock.advance(60);
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(status()["report"]["codes"], json::array({"rate_limited"}));
  EXPECT_EQ(state()["EventAt"], h.doubles.clock.now());
  EXPECT_EQ(catalogFetches(), 0);
}

// A "logs" view whose query never ends: the cycle goes on without that database, says so, and
// lets go of the lock.
TEST_F(Watch, ALogDatabaseThatNeverAnswersFailsTheScanNotTheCycle) {
  ASSERT_TRUE(test::runSqlOn(
      h.at("log/logs_2.sqlite"),
      "CREATE VIEW logs AS WITH RECURSIVE c(id) AS (SELECT 1 UNION ALL SELECT id+1 FROM c) SELECT id, "
      "'ERROR' AS level, 'codex' AS target, 'x' AS message FROM c;"));
  Status s = cycle();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(status()["report"]["codes"], json::array({"log_scan_failed"}));
  EXPECT_EQ(status()["report"]["logAvailable"], false);  // the text log was read, but not everything
  EXPECT_EQ(reports().size(), 1u);
  auto held = files::lock(h.c, h.doubles.ctx.disk);
  EXPECT_TRUE(held) << held.error().message();
}

// A status file that cannot be written (here a folder in its place) fails every cycle, but what a
// cycle told is remembered: one balloon, and the report at its five-minute pace.
TEST_F(Watch, AStatusFileThatCannotBeWrittenTellsNothingTwice) {
  ASSERT_TRUE(cycle().ok());
  test::removeAll(h.c.state("monitor-status.json"));
  test::makeDir(h.c.state("monitor-status.json"));
  logLine(kAuthLine);
  std::vector<std::int64_t> reportedAt;
  for (int i = 0; i < 10; ++i) {
    h.doubles.clock.advance(60);
    EXPECT_FALSE(cycle().ok());
    for (const json& r : reports()) {
      EXPECT_EQ(r["codes"], json::array({"auth_401"}));
      reportedAt.push_back(h.doubles.clock.now());
    }
  }
  EXPECT_EQ(h.doubles.notifier.alerts.size(), 1u);
  const std::int64_t first = h.doubles.clock.now() - 540;
  EXPECT_EQ(reportedAt, (std::vector<std::int64_t>{first, first + 300}));
  EXPECT_EQ(state()["Notified"], "auth_401");
  EXPECT_EQ(state()["SentAt"], first + 300);
}

// A state file that cannot be written: nothing is told that the next cycle could not remember
// having told, so the balloon and the report do not come back every minute.
TEST_F(Watch, AStateThatCannotBeSavedTellsNothing) {
  ASSERT_TRUE(cycle().ok());
  test::removeAll(h.c.state("monitor-state.json"));
  test::makeDir(h.c.state("monitor-state.json"));
  writeAll(h.at("config.toml"), readAll(h.at("config.toml")) + "\n[profiles.x]\n");  // drift: a code to tell
  for (int i = 0; i < 10; ++i) {
    h.doubles.clock.advance(60);
    EXPECT_FALSE(cycle().ok());
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(status()["report"]["codes"], json::array({"config_drift"}));
    EXPECT_EQ(status()["uploaded"], false);
  }
  EXPECT_TRUE(h.doubles.notifier.alerts.empty());
}

// A 401 found, its half hour over, then the clock set back a day: the event stays over.
TEST_F(Watch, AnEndedEventStaysEndedWhenTheClockGoesBack) {
  ASSERT_TRUE(cycle().ok());
  logLine(kAuthLine);
  h.doubles.clock.advance(60);
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(status()["report"]["codes"], json::array({"auth_401"}));
  h.doubles.clock.advance(1800);
  ASSERT_TRUE(cycle().ok());
  EXPECT_EQ(status()["report"]["codes"], json::array());

  h.doubles.clock.advance(-86400);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    h.doubles.clock.advance(60);
    ASSERT_TRUE(cycle().ok());
    EXPECT_EQ(status()["report"]["codes"], json::array());
    for (const json& r : reports()) EXPECT_EQ(r["codes"], json::array());
    EXPECT_EQ(recentStartupWarning(h.ctx(), h.c, h.doubles.clock.now()), "");
  }
  EXPECT_EQ(h.doubles.notifier.alerts.size(), 1u);
}

TEST(WatchUnpinned, ANeverPinnedHomeReportsNothingAndSaysWhy) {
  PinHome h;
  test::TempDir other;
  h.doubles.env.home = other.path();  // the default home is elsewhere: this one is not in any receipt
  Status s = watch(h.ctx(), h.c);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "固化凭据缺失");
  const json st = json::parse(readAll(h.c.state("monitor-status.json")));
  EXPECT_EQ(st["report"]["codes"], json::array({"config_drift", "credential_unreadable", "home_changed"}));
  EXPECT_EQ(st["report"]["configCount"], 0);
  EXPECT_EQ(st["report"]["logAvailable"], false);
  EXPECT_EQ(st["uploaded"], false);
  ASSERT_EQ(h.doubles.notifier.alerts.size(), 1u);
  EXPECT_EQ(h.doubles.notifier.alerts[0],
            "Codex 连接异常，请打开 Orvel 连接器检查。错误类型：config_drift,credential_unreadable,home_changed");
}

}  // namespace
}  // namespace orvel::monitor
