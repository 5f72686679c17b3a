// The real Codex CLI as the client of a home that the real program connected: Codex runs the
// program copy for the token, sends it to the gateway with the target model and shows the
// gateway's answer; a token file the copy cannot read lets no token reach the gateway. On a pinned
// home, the monitor reads the log database that Codex keeps in the pinned log folder.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "codex/contained_codex.h"
#include "config/toml_text.h"
#include "gateway/test_gateway.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/process.h"
#include "support/standin_fixture.h"
#include "support/temp_dir.h"

namespace orvel {
namespace {

using nlohmann::json;

constexpr char kAnswer[] = "pong from the test gateway, by way of Orvel";

// Codex's output for a failure message, with the token masked should it ever appear there.
std::string shown(std::string text) {
  const std::string token = test::kToken;
  for (std::size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), "<token>");
  return text;
}

bool mentionsToken(const test::Outcome& o) {
  return o.out.find(test::kToken) != std::string::npos || o.err.find(test::kToken) != std::string::npos;
}

class CodexCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = test::codexMissing();
    if (!missing.empty()) FAIL() << missing;
    gw = test::TestGateway::plain();
    ASSERT_NE(gw, nullptr) << "the test gateway is not running";
    catalog = test::gatewayCatalog();
    ASSERT_FALSE(catalog.empty()) << "codex debug models --bundled gave no catalog";
  }

  // Connects the Codex home with the real program. Unless the home then names the Orvel provider
  // at the test gateway, the test stops here: Codex must never start a turn against anything else.
  void connect(const test::ContainedCodex& codex) const {
    const std::string config = paths::join(codex.codexHome(), "config.toml");
    test::writeAll(config, test::kOfflineConfig);
    gw->script({{"body", catalog}});
    const test::Outcome c = codex.run(test::productExe(), {"--home", codex.codexHome(), "--install-stdin"},
                                      std::string(test::kToken) + "\n", 30);
    ASSERT_EQ(c.exitCode, 0) << shown(c.err);
    auto table = config::parseToml(test::readAll(config));
    ASSERT_TRUE(table.ok());
    ASSERT_EQ(table->at_path("model_provider").value<std::string>(), "orvel-connect");
    ASSERT_EQ(table->at_path("model_providers.orvel-connect.base_url").value<std::string>(), gw->origin() + "/v1");
  }

  // Pins the Codex home with the real program, the stand-in PowerShell answering for Windows with
  // a Task Scheduler that keeps the monitor task as a file. The state
  // lives in the default home of the user's folder; the pinned home must then name the Orvel
  // provider at the test gateway, or the test stops.
  void pinned(const test::ContainedCodex& codex, test::StandIn& standIn) const {
    const std::string config = paths::join(codex.codexHome(), "config.toml");
    test::writeAll(config, test::kOfflineConfig);
    standIn.keepTasks();
    gw->script({{"body", catalog}, {"reportBody", R"({"accepted":true})"}});
    const test::Outcome c = codex.run(test::productExe(), {"--home", codex.codexHome(), "--pin-stdin"},
                                      std::string(test::kToken) + "\n", 60);
    ASSERT_EQ(c.exitCode, 0) << shown(c.out) << shown(c.err);
    auto table = config::parseToml(test::readAll(config));
    ASSERT_TRUE(table.ok());
    ASSERT_EQ(table->at_path("model_provider").value<std::string>(), "orvel-connect");
    ASSERT_EQ(table->at_path("model_providers.orvel-connect.base_url").value<std::string>(), gw->origin() + "/v1");
    ASSERT_EQ(table->at_path("check_for_update_on_startup").value<bool>(), false);
  }

  void expectTurnWithTheToken() const {
    const std::vector<json> requests = gw->requests();
    ASSERT_FALSE(turns(requests).empty()) << "Codex sent no model turn to the gateway";
    const std::string bearer = test::recordedAuthorization(std::string("Bearer ") + test::kToken);
    for (const json& r : turns(requests)) {
      EXPECT_EQ(test::header(r, "Authorization"), bearer);
      const json body = json::parse(r["body"].get<std::string>(), nullptr, false);
      EXPECT_EQ(body.is_object() ? body.value("model", "") : "", "gpt-6.2-astra");
    }
  }

  static std::string state(const test::ContainedCodex& codex, const std::string& name) {
    return paths::join(codex.codexHome(), "orvel-connect/" + name);
  }

  static test::Outcome exec(const test::ContainedCodex& codex) {
    return codex.codex({"exec", "--skip-git-repo-check", "--strict-config", "--color", "never", "say pong"});
  }

  // The model turns among the requests the gateway received.
  static std::vector<json> turns(const std::vector<json>& requests) {
    std::vector<json> out;
    for (const json& r : requests) {
      if (r["method"] == "POST" && r["target"] == "/v1/responses") out.push_back(r);
    }
    return out;
  }

  test::TestGateway* gw = nullptr;
  std::string catalog;
};

TEST_F(CodexCli, ATurnGoesThroughTheGatewayWithTheStoredToken) {
  test::ContainedCodex codex;
  ASSERT_NO_FATAL_FAILURE(connect(codex));
  gw->script({{"body", catalog}, {"responsesText", kAnswer}});

  const test::Outcome o = exec(codex);
  EXPECT_EQ(o.exitCode, 0) << shown(o.err);
  EXPECT_EQ(o.out, std::string(kAnswer) + "\n") << shown(o.err);
  EXPECT_FALSE(mentionsToken(o)) << "the token appeared in Codex's output";

  const std::vector<json> requests = gw->requests();
  ASSERT_FALSE(turns(requests).empty()) << "Codex sent no model turn to the gateway";
  // Codex ran the program copy: what it sent is the bearer token the connect stored.
  const std::string bearer = test::recordedAuthorization(std::string("Bearer ") + test::kToken);
  for (const json& r : requests) EXPECT_EQ(test::header(r, "Authorization"), bearer) << r["target"];
  for (const json& r : turns(requests)) {
    const json body = json::parse(r["body"].get<std::string>(), nullptr, false);
    EXPECT_EQ(body.is_object() ? body.value("model", "") : "", "gpt-6.2-astra");
  }
}

TEST_F(CodexCli, ATokenTheCopyCannotReadNeverReachesTheGateway) {
  const struct {
    const char* name;
    std::function<std::string(std::string)> spoil;  // the stored token file, made unreadable
  } cases[] = {
      {"not a protected token", [](std::string) { return std::string("garbage\n"); }},
      {"one byte of the protected token changed",
       [](std::string sealed) {
         sealed[sealed.size() / 2] = static_cast<char>(sealed[sealed.size() / 2] ^ 0x20);
         return sealed;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ContainedCodex codex;
    ASSERT_NO_FATAL_FAILURE(connect(codex));
    const std::string token = state(codex, "token");
    test::writeAll(token, c.spoil(test::readAll(token)));
    // A real gateway refuses a turn without a token; so does this one.
    gw->script({{"body", catalog}, {"responsesStatus", 401}});

    const test::Outcome o = exec(codex);
    // Codex's own error: it could not get a token from the copy.
    EXPECT_NE(o.exitCode, 0);
    EXPECT_NE(o.err.find("ERROR: provider auth command `" + state(codex, "orvel-auth-1.2.0.exe") +
                         "` exited with status exit status: 1"),
              std::string::npos)
        << shown(o.err);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(mentionsToken(o)) << "the token appeared in Codex's output";

    // Codex tried the turn, and without any Authorization at all.
    const std::vector<json> requests = gw->requests();
    EXPECT_FALSE(turns(requests).empty());
    for (const json& r : requests) EXPECT_EQ(test::header(r, "Authorization"), std::nullopt) << r["target"];
  }
}

TEST_F(CodexCli, APinnedHomeAndAPinnedProfileFileTakeTheirTurnsThroughThePinProgram) {
  test::StandIn standIn;
  test::ContainedCodex codex;
  test::writeAll(paths::join(codex.codexHome(), "work.config.toml"), "model = \"o3\"\nmodel_reasoning_effort = \"low\"\n");
  ASSERT_NO_FATAL_FAILURE(pinned(codex, standIn));
  auto profile = config::parseToml(test::readAll(paths::join(codex.codexHome(), "work.config.toml")));
  ASSERT_TRUE(profile.ok());
  ASSERT_EQ(profile->at_path("model").value<std::string>(), "gpt-6.2-astra");

  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--profile", "work"}}) {
    SCOPED_TRACE(extra.empty() ? "config.toml" : "--profile work");
    gw->script({{"body", catalog}, {"responsesText", kAnswer}});
    std::vector<std::string> args = {"exec", "--skip-git-repo-check", "--strict-config", "--color", "never"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("say pong");
    const test::Outcome o = codex.codex(args);
    EXPECT_EQ(o.exitCode, 0) << shown(o.err);
    EXPECT_EQ(o.out, std::string(kAnswer) + "\n") << shown(o.err);
    EXPECT_FALSE(mentionsToken(o)) << "the token appeared in Codex's output";
    expectTurnWithTheToken();
  }
  // Codex keeps its log store in the pinned log_dir, the default home's "log" folder, not in its
  // own home.
  EXPECT_TRUE(test::exists(paths::join(codex.defaultHome(), "log/logs_2.sqlite")));
  EXPECT_FALSE(test::exists(paths::join(codex.codexHome(), "logs_2.sqlite")));
}

TEST_F(CodexCli, ThePinnedDefaultHomeTakesItsTurnThroughThePinProgram) {
  test::StandIn standIn;
  test::ContainedCodex codex;
  // The default home is pinned beside the one passed with --home; it keeps Codex offline too.
  test::makeDir(codex.defaultHome());
  test::writeAll(paths::join(codex.defaultHome(), "config.toml"), test::kOfflineConfig);
  ASSERT_NO_FATAL_FAILURE(pinned(codex, standIn));
  auto table = config::parseToml(test::readAll(paths::join(codex.defaultHome(), "config.toml")));
  ASSERT_TRUE(table.ok());
  ASSERT_EQ(table->at_path("model_provider").value<std::string>(), "orvel-connect");
  ASSERT_EQ(table->at_path("check_for_update_on_startup").value<bool>(), false);

  codex.withoutCodexHome();
  gw->script({{"body", catalog}, {"responsesText", kAnswer}});
  const test::Outcome o = exec(codex);
  EXPECT_EQ(o.exitCode, 0) << shown(o.err);
  EXPECT_EQ(o.out, std::string(kAnswer) + "\n") << shown(o.err);
  EXPECT_FALSE(mentionsToken(o)) << "the token appeared in Codex's output";
  expectTurnWithTheToken();
}

// The monitor reads the log database that Codex itself made in the pinned log folder. Codex
// 0.169.0's `codex exec` creates it there (schema, WAL) but logs no rows into it, whatever the turn
// gives (its terminal interface and the desktop app's server do); the rows are then added by a
// writer through SQLite, into Codex's own table, as those would add them. The monitor runs as Task
// Scheduler starts it, after the pin's own cycle found no database yet.
TEST_F(CodexCli, TheMonitorReadsTheLogDatabaseCodexMade) {
  const std::string writer = platform::getEnv("ORVEL_STORE_WRITER").value_or("");
  ASSERT_FALSE(writer.empty()) << "ORVEL_STORE_WRITER is not set";
  test::StandIn standIn;
  test::ContainedCodex codex;
  ASSERT_NO_FATAL_FAILURE(pinned(codex, standIn));
  const std::string stateDir = paths::join(codex.defaultHome(), "orvel-connect");
  const std::string database = paths::join(codex.defaultHome(), "log/logs_2.sqlite");
  ASSERT_FALSE(test::exists(database));

  gw->script({{"body", catalog}, {"responsesStatus", 401}, {"reportBody", R"({"accepted":true})"}});
  const test::Outcome o = exec(codex);
  EXPECT_NE(o.exitCode, 0);
  EXPECT_NE(o.err.find("unexpected status 401 Unauthorized"), std::string::npos) << shown(o.err);
  ASSERT_TRUE(test::exists(database));

  const auto watch = [&] {
    const test::Outcome w = codex.run(paths::join(stateDir, "orvel-pin-1.2.0.exe"), {"--watch"}, std::nullopt, 60);
    EXPECT_EQ(w.err, "");
    const json status = json::parse(test::readAll(paths::join(stateDir, "monitor-status.json")), nullptr, false);
    return status.is_object() ? status["report"] : json();
  };
  json report = watch();
  EXPECT_EQ(report.value("codes", json::array()), json::array()) << report.dump();
  EXPECT_EQ(report.value("logAvailable", false), true) << report.dump();

  const test::Outcome added = test::runProcess(
      writer, {database,
               "add|WARN|codex_core::responses_retry|stream disconnected - retrying sampling request (1/5 in 212ms)"
               "... sampling_error=unexpected status 401 Unauthorized: Invalid token, url: " + gw->origin() +
                   "/v1/responses",
               "exit"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  report = watch();
  EXPECT_EQ(report.value("codes", json::array()), json::array({"auth_401"})) << report.dump();
  EXPECT_NE(gw->requests().back().value("body", "").find("auth_401"), std::string::npos);
  // No text of Codex's log anywhere in what the monitor keeps.
  for (const char* file : {"monitor-status.json", "monitor-state.json"}) {
    const std::string kept = test::readAll(paths::join(stateDir, file));
    EXPECT_EQ(kept.find("Unauthorized"), std::string::npos) << file;
  }
}

// The desktop app's case: Codex's app server (its background server) takes one turn on the pinned
// home, the gateway refuses the token, and the server logs its retries into its database, and
// nowhere else. The monitor, run as Task Scheduler starts it while the server keeps the database
// open, reports "auth_401" to the gateway.
TEST_F(CodexCli, TheMonitorSeesTheAppServersRejectedTurnInItsDatabase) {
  const std::string python = platform::getEnv("ORVEL_PYTHON").value_or("");
  const std::string driver = platform::getEnv("ORVEL_APP_SERVER_TURN").value_or("");
  ASSERT_FALSE(python.empty() || driver.empty()) << "ORVEL_PYTHON or ORVEL_APP_SERVER_TURN is not set";
  test::StandIn standIn;
  test::ContainedCodex codex;
  ASSERT_NO_FATAL_FAILURE(pinned(codex, standIn));
  const std::string stateDir = paths::join(codex.defaultHome(), "orvel-connect");
  const std::string status = paths::join(stateDir, "monitor-status.json");
  ASSERT_EQ(test::readAll(status).find("auth_401"), std::string::npos);

  gw->script({{"body", catalog}, {"responsesStatus", 401}, {"reportBody", R"({"accepted":true})"}});
  const test::Outcome o =
      codex.run(python,
                {driver, platform::getEnv("ORVEL_CODEX").value_or(""), status, "\"auth_401\"", "--",
                 paths::join(stateDir, "orvel-pin-1.2.0.exe"), "--watch"},
                std::nullopt, 170);
  EXPECT_EQ(o.exitCode, 0) << shown(o.out) << shown(o.err);
  const json outcome = json::parse(o.out, nullptr, false);
  EXPECT_EQ(outcome.value("turnError", json()), "unexpected status 401 Unauthorized: Invalid token, url: " +
                                                     gw->origin() + "/v1/responses")
      << shown(o.out);
  EXPECT_TRUE(test::exists(paths::join(codex.defaultHome(), "log/logs_2.sqlite")));
  EXPECT_FALSE(test::exists(paths::join(codex.defaultHome(), "log/codex-tui.log")));  // no text log at all
  bool reported = false;
  for (const json& r : gw->requests()) {
    if (r["target"] == "/chat-api/connector-status" && r.value("body", "").find("auth_401") != std::string::npos) {
      reported = true;
    }
  }
  EXPECT_TRUE(reported) << "no report with auth_401 reached the gateway";
  const std::string kept = test::readAll(paths::join(stateDir, "monitor-state.json"));
  EXPECT_EQ(kept.find("Unauthorized"), std::string::npos);
}

}  // namespace
}  // namespace orvel
