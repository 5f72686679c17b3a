// The monitor task's name, and what the three operations make of their scripts' outcome: through
// a scripted runner for every outcome, and through the real runner and the stand-in PowerShell.
// What the scripts themselves do is checked under PowerShell in monitor_task_pwsh_test.cpp.
#include <gtest/gtest.h>

#include <functional>

#include "script/encoded_command.h"
#include "script/runner.h"
#include "support/doubles.h"
#include "support/standin_fixture.h"
#include "task/monitor_task.h"

namespace orvel::test {
namespace {

TEST(MonitorTaskName, IsThePrefixAndTwelveDigitsOfTheLowerCasedHomesDigest) {
  struct Case {
    std::string home;
    std::string name;
  };
  const Case cases[] = {
      {"C:\\Users\\Alice\\.codex", "Orvel-Codex-Monitor-08f27579eca5"},
      {"c:\\users\\ALICE\\.CODEX", "Orvel-Codex-Monitor-08f27579eca5"},
      {"C:\\Users\\Bob\\.codex", "Orvel-Codex-Monitor-32e4bda17ad4"},
      {"C:\\Users\\ÄÖ Σ张三\\.codex", "Orvel-Codex-Monitor-d8881bf2a89f"},
      {"c:\\users\\äö σ张三\\.codex", "Orvel-Codex-Monitor-d8881bf2a89f"},
      {"/home/O'Brien/.codex", "Orvel-Codex-Monitor-be14650ec38f"},
  };
  for (const auto& c : cases) EXPECT_EQ(task::monitorTaskName(c.home), c.name) << c.home;
}

// Homes whose paths a script must carry intact.
const std::vector<std::string> kHostileHomes = {
    "C:\\Users\\O'Brien\\.codex",
    "C:\\Users\\‘a’ ‚b‛ ''\\.codex",
    "C:\\Users\\$env:USERNAME $(Remove-Item x) `n\\.codex",
    "C:\\用户\\张三 \"引号\"\\.codex",
    "/home/o'brien/‘’/.codex",
};

#ifdef _WIN32
constexpr char kSep[] = "\\";
#else
constexpr char kSep[] = "/";
#endif

std::string stateOf(const std::string& home) { return home + "\\orvel-connect"; }

using Operation = std::function<Status(Context&, const std::string&, const std::string&)>;

struct Op {
  const char* name;
  Operation run;
  std::function<std::string(const std::string&, const std::string&)> script;
  std::string confirmation;
};

const Op kOps[] = {
    {"install", task::installMonitor, task::installMonitorScript, "orvel-monitor-installed"},
    {"check", task::checkMonitor, task::checkMonitorScript, "orvel-monitor-intact"},
    {"remove", task::removeMonitor, [](const std::string& h, const std::string&) { return task::removeMonitorScript(h); },
     "orvel-monitor-removed"},
};

TEST(MonitorTaskScripts, BeginWithStopOnErrorAndNameTheTaskAndProgramAsLiterals) {
  for (const auto& op : kOps) {
    const std::string s = op.script("C:\\Users\\O'Brien\\.codex", "C:\\Users\\O'Brien\\.codex\\orvel-connect");
    EXPECT_EQ(s.rfind("$ErrorActionPreference='Stop'\n$name = 'Orvel-Codex-Monitor-", 0), 0u) << op.name << s;
    if (std::string(op.name) != "remove") {
      // The program copy in the state directory, joined by this platform's rules.
      EXPECT_NE(s.find("$exe = 'C:\\Users\\O''Brien\\.codex\\orvel-connect" + std::string(kSep) + "orvel-pin-1.2.0.exe'\n"),
                std::string::npos)
          << op.name << s;
    }
  }
}

TEST(MonitorTaskOperations, SucceedOnlyWhenTheScriptPrintsItsConfirmationAlone) {
  struct Answer {
    std::string out;
    bool ok;
  };
  for (const auto& op : kOps) {
    const std::string& c = op.confirmation;
    const Answer answers[] = {
        {c, true},
        {c + "\n", true},
        {c + "\r\n", true},
        {"", false},
        {"\r\n", false},
        {c + "\r\n" + c + "\r\n", false},
        {"WARNING: something\r\n" + c + "\r\n", false},
        {c + "\r\nmore\r\n", false},
        {c + " \r\n", false},
        {"ORVEL-MONITOR-" + c.substr(14) + "\r\n", false},
        {std::string(c.data(), c.size() - 1), false},
        {"orvel-monitor-installed\r\n" == c + "\r\n" ? "orvel-monitor-removed\r\n" : "orvel-monitor-installed\r\n",
         false},
    };
    for (const auto& a : answers) {
      TestContext t;
      t.scripts.fallback = a.out;
      const auto home = kHostileHomes[0];
      const Status s = op.run(t.ctx, home, stateOf(home));
      ASSERT_EQ(t.scripts.scripts, std::vector<std::string>{op.script(home, stateOf(home))}) << op.name;
      EXPECT_EQ(s.ok(), a.ok) << op.name << " given " << a.out;
      if (!s.ok()) {
        EXPECT_EQ(s.error().message(), "计划任务脚本的输出不符合预期，无法确认操作已完成") << op.name;
      }
    }
  }
}

TEST(MonitorTaskOperations, PassTheRunnersErrorOnUnchanged) {
  for (const auto& op : kOps) {
    TestContext t;
    t.scripts.fallback = Error("exit status 1");
    const Status s = op.run(t.ctx, "C:\\h", "C:\\h\\orvel-connect");
    ASSERT_FALSE(s.ok()) << op.name;
    EXPECT_EQ(s.error().message(), "exit status 1") << op.name;
    EXPECT_EQ(t.scripts.scripts.size(), 1u) << op.name;
  }
}

TEST(MonitorTaskOperations, RunTheirScriptsThroughPowerShell) {
  for (const auto& home : kHostileHomes) {
    for (const auto& op : kOps) {
      StandIn standIn;
      standIn.answer(op.confirmation + "\r\n", 0);
      TestContext t;
      Context ctx{t.ctx.disk, t.clock, t.random, t.env, script::powershellRunner(), t.notifier, t.ctx.gateway};
      const Status s = op.run(ctx, home, stateOf(home));
      EXPECT_TRUE(s.ok()) << op.name << ": " << (s.ok() ? "" : s.error().message());
      EXPECT_EQ(standIn.script(), std::string(ps::kOutputPrefix) + op.script(home, stateOf(home))) << op.name;
    }
  }
}

TEST(MonitorTaskOperations, FailWhenPowerShellFailsOrIsMissing) {
  for (const auto& op : kOps) {
    {
      StandIn standIn;
      standIn.answer(op.confirmation + "\r\n", 1);
      TestContext t;
      Context ctx{t.ctx.disk, t.clock, t.random, t.env, script::powershellRunner(), t.notifier, t.ctx.gateway};
      const Status s = op.run(ctx, "C:\\h", "C:\\h\\orvel-connect");
      ASSERT_FALSE(s.ok()) << op.name;
      EXPECT_EQ(s.error().message(), "exit status 1") << op.name;
    }
    {
      // A PowerShell that runs nothing and exits with 0 (as Wine's own does) proves nothing.
      StandIn standIn;
      TestContext t;
      Context ctx{t.ctx.disk, t.clock, t.random, t.env, script::powershellRunner(), t.notifier, t.ctx.gateway};
      const Status s = op.run(ctx, "C:\\h", "C:\\h\\orvel-connect");
      ASSERT_FALSE(s.ok()) << op.name;
      EXPECT_EQ(s.error().message(), "计划任务脚本的输出不符合预期，无法确认操作已完成") << op.name;
    }
    TempDir empty;
    ScopedEnv env;
    env.set("PATH", empty.path());
    TestContext t;
    Context ctx{t.ctx.disk, t.clock, t.random, t.env, script::powershellRunner(), t.notifier, t.ctx.gateway};
    EXPECT_FALSE(op.run(ctx, "C:\\h", "C:\\h\\orvel-connect").ok()) << op.name;
  }
}

}  // namespace
}  // namespace orvel::test
