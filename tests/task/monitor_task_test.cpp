// The monitor task's name, and what the three operations make of their scripts' outcome: through
// a scripted runner for every outcome, and through the real runner and the stand-in PowerShell.
// What the scripts themselves do is checked under PowerShell in monitor_task_pwsh_test.cpp.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "script/encoded_command.h"
#include "script/runner.h"
#include "support/doubles.h"
#include "support/standin_fixture.h"
#include "task/monitor_task.h"

namespace orvel::test {
namespace {

// The rows pair homes that differ only in letter case, such as Alice and ALICE or Ä and ä, and
// each pair must share one name, so the lower-casing has to reach past ASCII. The digits are
// written out, not computed: a changed derivation would look for an already registered task under
// another name.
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
// stateOf puts a backslash before its last part on every platform, but the join that adds the
// program's file name follows the platform. Outside Windows the expected literal therefore ends in
// orvel-connect/orvel-pin-1.2.0.exe.
constexpr char kSep[] = "\\";
#else
constexpr char kSep[] = "/";
#endif

std::string stateOf(const std::string& home) { return home + "\\orvel-connect"; }

using Operation = std::function<Status(Context&, const std::string&, const std::string&)>;

// One row per operation, so that a test can put all three through the same steps: script gives the
// exact text that run must hand to the runner, and confirmation the line that run must find in the
// output.
struct Op {
  const char* name;
  Operation run;
  std::function<std::string(const std::string&, const std::string&)> script;
  std::string confirmation;
};

// Removal needs only the home, since the task's name comes from the home alone; its lambda drops
// the state directory so that all three script builders have one shape.
const Op kOps[] = {
    {"install", task::installMonitor, task::installMonitorScript, "orvel-monitor-installed"},
    {"check", task::checkMonitor, task::checkMonitorScript, "orvel-monitor-intact"},
    {"remove", task::removeMonitor, [](const std::string& h, const std::string&) { return task::removeMonitorScript(h); },
     "orvel-monitor-removed"},
};

TEST(MonitorTaskScripts, BeginWithStopOnErrorAndNameTheTaskAndProgramAsLiterals) {
  for (const auto& op : kOps) {
    const std::string s = op.script("C:\\Users\\O'Brien\\.codex", "C:\\Users\\O'Brien\\.codex\\orvel-connect");
    // rfind with position 0 can match only at the start, so this is a starts-with check. The Stop
    // preference has to come first: without it a cmdlet's non-terminating error would let the
    // script run on towards its confirmation.
    EXPECT_EQ(s.rfind("$ErrorActionPreference='Stop'\n$name = 'Orvel-Codex-Monitor-", 0), 0u) << op.name << s;
    // Inside a single-quoted PowerShell string two apostrophes stand for one, so O'Brien has to
    // appear as O''Brien. Removal takes no program, so it has no such line to look for.
    if (std::string(op.name) != "remove") {
      // The program copy in the state directory, joined by this platform's rules.
      EXPECT_NE(s.find("$exe = 'C:\\Users\\O''Brien\\.codex\\orvel-connect" + std::string(kSep) + "orvel-pin-1.2.0.exe'\n"),
                std::string::npos)
          << op.name << s;
    }
  }
}

TEST(MonitorTaskOperations, SucceedOnlyWhenALineOfTheOutputIsTheConfirmation) {
  struct Answer {
    std::string out;
    bool ok;
  };
  for (const auto& op : kOps) {
    const std::string& c = op.confirmation;
    // The confirmation has to fill a line by itself, ended by \n, \r\n or the end of the output;
    // other lines around it do no harm. Text before it, text after it or even one trailing space
    // spoils it. The prefix orvel-monitor- is 14 characters long, so substr(14) leaves
    // "installed", and ORVEL-MONITOR-installed shows that letter case counts.
    const Answer answers[] = {
        {c, true},
        {c + "\n", true},
        {c + "\r\n", true},
        {"", false},
        {"\r\n", false},
        {c + "\r\n" + c + "\r\n", true},
        // Windows PowerShell writes a module's warnings to redirected standard output.
        {"WARNING: The names of some imported commands include unapproved verbs.\r\n" + c + "\r\n", true},
        {"WARNING: something\n" + c, true},
        {c + "\r\nmore\r\n", true},
        {"WARNING: " + c + "\r\n", false},
        {c + "more\r\n", false},
        {c + " \r\n", false},
        {"ORVEL-MONITOR-" + c.substr(14) + "\r\n", false},
        {std::string(c.data(), c.size() - 1), false},
    };
    // A vector, because the rows added next depend on the operation: 14 fixed rows and the two
    // foreign confirmations make 16 answers for each.
    std::vector<Answer> all(std::begin(answers), std::end(answers));
    // Another operation's confirmation proves nothing about this one.
    for (const auto& other : kOps) {
      if (other.confirmation != c) all.push_back({other.confirmation + "\r\n", false});
    }
    for (const auto& a : all) {
      // A new context for each answer keeps the recorded scripts at one entry, which the
      // comparison with a one-element list needs.
      TestContext t;
      t.scripts.fallback = a.out;
      const auto home = kHostileHomes[0];
      const Status s = op.run(t.ctx, home, stateOf(home));
      ASSERT_EQ(t.scripts.scripts, std::vector<std::string>{op.script(home, stateOf(home))}) << op.name;
      EXPECT_EQ(s.ok(), a.ok) << op.name << " given " << a.out;
      if (!s.ok()) {
        // The message says that completion cannot be confirmed, not that the task is unchanged:
        // the script may have done its work before its output went wrong.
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
    // One recorded script shows that a failed script is not run a second time.
    EXPECT_EQ(t.scripts.scripts.size(), 1u) << op.name;
  }
}

TEST(MonitorTaskOperations, RunTheirScriptsThroughPowerShell) {
  // These homes hold what PowerShell would act on outside a proper literal: apostrophes, curly
  // quotes (which it also reads as quotes), $ and $( ), a backtick and double quotes, besides
  // non-ASCII letters.
  for (const auto& home : kHostileHomes) {
    for (const auto& op : kOps) {
      StandIn standIn;
      standIn.answer(op.confirmation + "\r\n", 0);
      TestContext t;
      // Only the runner is real here; the clock, random source, environment and notifier are still
      // the doubles'.
      Context ctx{t.ctx.disk, t.clock, t.random, t.env, script::powershellRunner(), t.notifier, t.ctx.gateway};
      const Status s = op.run(ctx, home, stateOf(home));
      EXPECT_TRUE(s.ok()) << op.name << ": " << (s.ok() ? "" : s.error().message());
      // After the prefix that the runner puts in front, the text that reached PowerShell must
      // equal the builder's character for character, so a quote or letter lost on the way shows
      // here.
      EXPECT_EQ(standIn.script(), std::string(ps::kOutputPrefix) + op.script(home, stateOf(home))) << op.name;
    }
  }
}

TEST(MonitorTaskOperations, FailWhenPowerShellFailsOrIsMissing) {
  for (const auto& op : kOps) {
    {
      StandIn standIn;
      // The confirmation is right but the exit code is 1. The exit code wins, so the error is the
      // runner's and not the one about unexpected output.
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

// The whole life of a task through the real runner and the stand-in's Task Scheduler, which keeps
// the registered task as a file that a test can change behind the check's back.
class ThroughTheStandInScheduler : public ::testing::Test {
 protected:
  ThroughTheStandInScheduler()
      : ctx_{t_.ctx.disk, t_.clock, t_.random, t_.env, script::powershellRunner(), t_.notifier, t_.ctx.gateway} {
    standIn_.keepTasks();
  }
  Status install(const std::string& home) { return task::installMonitor(ctx_, home, stateOf(home)); }
  Status check(const std::string& home) { return task::checkMonitor(ctx_, home, stateOf(home)); }
  Status remove(const std::string& home) { return task::removeMonitor(ctx_, home, stateOf(home)); }
  nlohmann::json stored(const std::string& home) {
    // parse throws on text that is not JSON, which fails the test at once.
    return nlohmann::json::parse(readAll(standIn_.taskFile(task::monitorTaskName(home))));
  }
  void store(const std::string& home, const nlohmann::json& task) {
    writeAll(standIn_.taskFile(task::monitorTaskName(home)), task.dump());
  }
  // Turns either outcome into one string, so that a failed comparison prints the error's text and
  // not just false.
  static std::string message(const Status& s) { return s.ok() ? "success" : s.error().message(); }

  StandIn standIn_;
  TestContext t_;
  // Built from members of t_, so it has to stay declared after t_: members are initialised in the
  // order of their declaration, whatever the initialiser list says.
  Context ctx_;
};

// The pin program copy of the home's state directory, joined (and cleaned) by this platform's rules.
std::string exeOf(const std::string& home) { return paths::join(stateOf(home), "orvel-pin-1.2.0.exe"); }

TEST_F(ThroughTheStandInScheduler, InstallThenCheckThenRemoveForEveryHome) {
  // The homes share one scheduler. Each removes its task before the next begins, which is why the
  // task folder must be empty after the loop.
  for (const auto& home : kHostileHomes) {
    ASSERT_EQ(message(install(home)), "success") << home;
    const auto task = stored(home);
    EXPECT_EQ(task.at("name"), task::monitorTaskName(home));
    EXPECT_EQ(task.at("actions"), (nlohmann::json::array({{{"execute", exeOf(home)}, {"arguments", "--watch"}}})));
    // The arguments are kept as the script spells them, so $user and (Get-Date) appear
    // unevaluated. Besides the logon start there is one every minute for 3650 days, about ten
    // years.
    EXPECT_EQ(task.at("triggers"),
              (nlohmann::json::array({"-AtLogOn -User $user",
                                      "-Once -At (Get-Date).AddMinutes(1) -RepetitionInterval (New-TimeSpan -Minutes 1) "
                                      "-RepetitionDuration (New-TimeSpan -Days 3650)"})));
    EXPECT_EQ(task.at("principal"), "-UserId $user -LogonType Interactive -RunLevel Limited");
    // With a start every minute, IgnoreNew skips a start while an earlier run is still going, and
    // the time limit ends a run that hangs. The battery switches matter because Task Scheduler by
    // default neither starts a task on battery power nor lets it run on there.
    EXPECT_EQ(task.at("settings"), "-MultipleInstances IgnoreNew -ExecutionTimeLimit (New-TimeSpan -Minutes 1) "
                                   "-AllowStartIfOnBatteries -DontStopIfGoingOnBatteries -StartWhenAvailable");
    EXPECT_EQ(task.at("description"), "Orvel Codex 配置与启动错误监控；不发送聊天或日志原文。");
    EXPECT_EQ(message(check(home)), "success") << home;
    EXPECT_EQ(message(remove(home)), "success") << home;
    EXPECT_FALSE(exists(standIn_.taskFile(task::monitorTaskName(home))));
    // For a missing task the script itself fails; a script that merely left out its confirmation
    // would give the other message.
    EXPECT_EQ(message(check(home)), "exit status 1") << home;
  }
  EXPECT_EQ(listDir(standIn_.tmp / "tasks"), "");
}

TEST_F(ThroughTheStandInScheduler, RemovingAnAbsentTaskSucceeds) {
  // Nothing was installed in this test, so both calls meet an absent task.
  EXPECT_EQ(message(remove(kHostileHomes[0])), "success");
  EXPECT_EQ(message(remove(kHostileHomes[0])), "success");
}

TEST_F(ThroughTheStandInScheduler, InstallingTwiceKeepsOneTaskWithTheSecondProgram) {
  const std::string home = kHostileHomes[3];
  ASSERT_TRUE(task::installMonitor(ctx_, home, "C:\\elsewhere").ok());
  ASSERT_EQ(message(install(home)), "success");
  // The name depends on the home and not on the program, so the second registration replaces the
  // first instead of standing beside it.
  EXPECT_EQ(listDir(standIn_.tmp / "tasks"), task::monitorTaskName(home) + ".json");
  EXPECT_EQ(stored(home).at("actions")[0].at("execute"), exeOf(home));
  EXPECT_EQ(message(check(home)), "success");
}

TEST_F(ThroughTheStandInScheduler, CheckFailsWhenTheTaskWasChanged) {
  const std::string home = kHostileHomes[0];
  using Edit = std::function<void(nlohmann::json&)>;
  // Each row changes one property and must fail the check by itself. "one trigger" erases index 1,
  // the repeating trigger, and leaves the logon one.
  const std::pair<const char*, Edit> edits[] = {
      {"disabled", [](nlohmann::json& t) { t["state"] = "Disabled"; }},
      {"other program", [](nlohmann::json& t) { t["actions"][0]["execute"] = "C:\\other.exe"; }},
      {"other argument", [](nlohmann::json& t) { t["actions"][0]["arguments"] = "--auth"; }},
      {"two actions", [](nlohmann::json& t) { t["actions"].push_back(t["actions"][0]); }},
      {"one trigger", [](nlohmann::json& t) { t["triggers"].erase(1); }},
      {"highest", [](nlohmann::json& t) { t["principal"] = "-UserId $user -LogonType Interactive -RunLevel Highest"; }},
      {"s4u", [](nlohmann::json& t) { t["principal"] = "-UserId $user -LogonType S4U -RunLevel Limited"; }},
      {"no state", [](nlohmann::json& t) { t.erase("state"); }},
  };
  for (const auto& [what, change] : edits) {
    // Installing again replaces the task that the previous row edited, so the changes do not add
    // up.
    ASSERT_EQ(message(install(home)), "success");
    auto task = stored(home);
    change(task);
    store(home, task);
    EXPECT_EQ(message(check(home)), "exit status 1") << what;
  }
  ASSERT_EQ(message(install(home)), "success");
  // Written directly, because store takes parsed JSON and could not produce broken text.
  writeAll(standIn_.taskFile(task::monitorTaskName(home)), "{not json");
  EXPECT_EQ(message(check(home)), "exit status 1");
  // A third trigger is not a change the check looks at.
  ASSERT_EQ(message(install(home)), "success");
  auto task = stored(home);
  task["triggers"].push_back("-AtStartup");
  store(home, task);
  // Triggers are thus checked in one direction: a missing one fails, an added one passes. Actions
  // are stricter, as the "two actions" row shows.
  EXPECT_EQ(message(check(home)), "success");
}

TEST_F(ThroughTheStandInScheduler, AFailingOrStrayScriptLeavesTheTaskAsItWas) {
  const std::string home = kHostileHomes[2];
  ASSERT_EQ(message(install(home)), "success");
  const std::string before = readAll(standIn_.taskFile(task::monitorTaskName(home)));
  // The removal script contains this text and so gets the given output with exit code 0. Without
  // the confirmation that still has to count as a failure.
  standIn_.answerWhen("Schedule.Service", "Access is denied.\r\n", 0);
  EXPECT_EQ(message(remove(home)), "计划任务脚本的输出不符合预期，无法确认操作已完成");
  standIn_.answerWhen("Register-ScheduledTask", "", 1);
  // A different program path makes a registration visible: had it gone through, the stored file
  // would no longer equal the text saved before.
  EXPECT_EQ(message(task::installMonitor(ctx_, home, "C:\\elsewhere")), "exit status 1");
  EXPECT_EQ(readAll(standIn_.taskFile(task::monitorTaskName(home))), before);
  EXPECT_EQ(message(check(home)), "success");
}

}  // namespace
}  // namespace orvel::test
