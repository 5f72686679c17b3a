// The monitor-task scripts under the real PowerShell: they parse and carry every value exactly, and
// run against a stand-in Task Scheduler (scheduler_stub.ps1) that records each cmdlet and COM call
// and keeps the registered task, so that registration, every condition of the check and removal
// are exercised by the scripts themselves.
#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "script/encoded_command.h"
#include "support/process.h"
#include "support/ps_parse.h"
#include "support/temp_dir.h"
#include "task/monitor_task.h"

namespace orvel::test {
namespace {

using nlohmann::json;
using Call = std::vector<std::string>;

const std::string kPrefix(ps::kOutputPrefix);

// Homes whose paths the scripts must carry intact, and a user name that needs quoting too.
const std::vector<std::string> kHomes = {
    "C:\\Users\\O'Brien\\.codex",
    "C:\\Users\\‘a’ ‚b‛ ''\\.codex",
    "C:\\Users\\$env:USERNAME $(Remove-Item x) `n @'\\.codex",
    "C:\\用户\\张三 \"引号\"\\.codex",
};
const std::string kUser = "DESKTOP-1\\O'Brien ‘张三’";

std::string stateOf(const std::string& home) { return home + "\\orvel-connect"; }
// The pin program copy in the state directory (this native build joins paths with '/').
std::string exeOf(const std::string& home) { return stateOf(home) + "/orvel-pin-1.2.0.exe"; }
std::string nameOf(const std::string& home) { return task::monitorTaskName(home); }

json script(const std::string& text) { return {{"script", kPrefix + text}}; }
json install(const std::string& home) { return script(task::installMonitorScript(home, stateOf(home))); }
json check(const std::string& home) { return script(task::checkMonitorScript(home, stateOf(home))); }
json remove(const std::string& home) { return script(task::removeMonitorScript(home)); }
json edit(const std::string& code) { return {{"edit", code}}; }

json makeCase(json steps, json extra = json::object()) {
  json c = std::move(extra);
  c["user"] = kUser;
  c["steps"] = std::move(steps);
  return c;
}

struct Run {
  std::vector<std::string> out;
  int exit = 0;
  std::optional<std::string> error;
  std::vector<Call> calls;
};

struct CaseResult {
  std::vector<Run> runs;
  json tasks;
};

// Runs every case under scheduler_stub.ps1 in one PowerShell process.
std::vector<CaseResult> runCases(const json& cases) {
  if (!exists(pwshProgram())) throw std::runtime_error("PowerShell is not installed: run ./dev setup");
  TempDir io;
  writeAll(io / "in.json", cases.dump());
  const std::string stub = sourcePath("tests/task/scheduler_stub.ps1");
  const Outcome run = runProcess(pwshProgram(), {"-NoProfile", "-NonInteractive", "-File", stub, io / "in.json", io / "out.json"},
                                 std::nullopt, {{"NO_COLOR", "1"}, {"POWERSHELL_TELEMETRY_OPTOUT", "1"}});
  if (run.exitCode != 0) throw std::runtime_error("scheduler_stub.ps1 failed: " + run.err + run.out);
  std::vector<CaseResult> out;
  for (const auto& c : json::parse(readAll(io / "out.json"))) {
    CaseResult r;
    for (const auto& x : c.at("runs")) {
      Run one;
      one.out = x.at("out").get<std::vector<std::string>>();
      one.exit = x.at("exit").is_null() ? 0 : x.at("exit").get<int>();
      if (!x.at("error").is_null()) one.error = x.at("error").get<std::string>();
      one.calls = x.at("calls").get<std::vector<Call>>();
      r.runs.push_back(std::move(one));
    }
    r.tasks = c.at("tasks");
    out.push_back(std::move(r));
  }
  if (out.size() != cases.size()) throw std::runtime_error("scheduler_stub.ps1 gave a result per case");
  return out;
}

bool succeeded(const Run& r, const std::string& line) { return !r.error && r.exit == 0 && r.out == std::vector<std::string>{line}; }

std::string describe(const Run& r) {
  std::string s = "error: " + r.error.value_or("none") + "; exit " + std::to_string(r.exit) + "; out:";
  for (const auto& o : r.out) s += " [" + o + "]";
  return s;
}

TEST(MonitorTaskScriptsParse, AndCarryTheNameProgramAndDescriptionExactly) {
  std::vector<std::string> scripts;
  for (const auto& home : kHomes) {
    scripts.push_back(kPrefix + task::installMonitorScript(home, stateOf(home)));
    scripts.push_back(kPrefix + task::checkMonitorScript(home, stateOf(home)));
    scripts.push_back(kPrefix + task::removeMonitorScript(home));
  }
  const auto parsed = psParse(scripts);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const auto& home = kHomes[i / 3];
    const auto& p = parsed[i];
    EXPECT_EQ(p.errors, std::vector<std::string>{}) << scripts[i];
    // Every string of the scripts is a single-quoted literal: nothing is expanded.
    EXPECT_EQ(p.valuesOf("DoubleQuoted"), std::vector<std::string>{}) << scripts[i];
    EXPECT_EQ(p.valuesOf("Expandable"), std::vector<std::string>{}) << scripts[i];
    const auto quoted = p.valuesOf("SingleQuoted");
    ASSERT_GE(quoted.size(), 3u) << scripts[i];
    EXPECT_EQ(quoted[0], "Stop");
    EXPECT_EQ(quoted[1], nameOf(home));
    switch (i % 3) {
      case 0:
        EXPECT_TRUE(quoted[2] == exeOf(home)) << scripts[i];
        EXPECT_EQ(quoted, (std::vector<std::string>{"Stop", nameOf(home), exeOf(home), "--watch", "\\",
                                                    "Orvel Codex 配置与启动错误监控；不发送聊天或日志原文。", "\\",
                                                    "Disabled", "Monitor registration failed",
                                                    "orvel-monitor-installed"}));
        EXPECT_EQ(p.commands, (std::vector<std::string>{"New-Object", "New-ScheduledTaskAction", "New-ScheduledTaskTrigger",
                                                        "New-ScheduledTaskTrigger", "Get-Date", "New-TimeSpan",
                                                        "New-TimeSpan", "New-ScheduledTaskPrincipal",
                                                        "New-ScheduledTaskSettingsSet", "New-TimeSpan",
                                                        "Register-ScheduledTask", "Out-Null", "Get-ScheduledTask"}));
        break;
      case 1:
        EXPECT_EQ(quoted, (std::vector<std::string>{"Stop", nameOf(home), exeOf(home), "\\", "--watch", "Disabled",
                                                    "Limited", "Interactive", "Monitor settings changed",
                                                    "orvel-monitor-intact"}));
        EXPECT_EQ(p.commands, (std::vector<std::string>{"New-Object", "Get-ScheduledTask"}));
        break;
      case 2:
        EXPECT_EQ(quoted, (std::vector<std::string>{"Stop", nameOf(home), "Schedule.Service", "\\",
                                                    "orvel-monitor-deleted", "orvel-monitor-removed"}));
        // The output prefix's New-Object, then the scheduler service's.
        EXPECT_EQ(p.commands, (std::vector<std::string>{"New-Object", "New-Object"}));
        break;
    }
  }
}

// One PowerShell run for every case below.
class UnderStubs : public ::testing::Test {
 protected:
  static const std::string& home() { return kHomes[0]; }

  static void SetUpTestSuite() {
    json cases = json::array();
    auto add = [&](const std::string& key, json c) {
      index_[key] = cases.size();
      cases.push_back(std::move(c));
    };
    for (std::size_t i = 0; i < kHomes.size(); ++i) {
      add("install " + std::to_string(i), makeCase({install(kHomes[i]), check(kHomes[i])}));
    }
    const std::string other = "D:\\Codex Home\\.codex";
    add("twice", makeCase({script(task::installMonitorScript(home(), stateOf(other))), install(home()),
                           check(home()), script(task::checkMonitorScript(home(), stateOf(other)))}));
    add("registered disabled", makeCase({install(home())}, {{"registered", {{"State", "Disabled"}}}}));
    add("registered elsewhere", makeCase({install(home())}, {{"registered", {{"Execute", "C:\\other.exe"}}}}));
    // The check after one change each; "pass" marks the changes that it does not look at.
    for (const auto& [key, code] : checkEdits()) {
      add("edit " + key, makeCase({install(home()), edit(code), check(home())}));
    }
    add("check absent", makeCase({check(home())}));
    add("remove absent", makeCase({remove(home()), remove(home())}));
    add("remove", makeCase({install(home()), install(kHomes[1]), remove(home()), check(home()), check(kHomes[1])}));
    add("remove denied", makeCase({install(home()), remove(home())}, {{"com", {{"GetTask", -2147024891}}}}));
    add("connect fails", makeCase({remove(home())}, {{"com", {{"Connect", -2147024891}}}}));
    add("delete fails", makeCase({install(home()), remove(home())}, {{"com", {{"DeleteTask", -2147024891}}}}));
    results_ = new std::vector<CaseResult>(runCases(cases));
  }
  static void TearDownTestSuite() {
    delete results_;
    results_ = nullptr;
  }

  static std::vector<std::pair<std::string, std::string>> checkEdits() {
    std::string upper = exeOf(home());
    std::string quotedUpper;
    for (char ch : upper) {
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      quotedUpper += ch == '\'' ? std::string("''") : std::string(1, ch);
    }
    return {
        {"other program", "(Registered).Actions[0].Execute = 'C:\\Users\\x\\orvel-pin-1.2.0.exe'"},
        {"other argument", "(Registered).Actions[0].Arguments = '--watch --now'"},
        {"no argument", "(Registered).Actions[0].Arguments = ''"},
        {"disabled", "(Registered).State = 'Disabled'"},
        {"one trigger", "(Registered).Triggers = @((Registered).Triggers[0])"},
        {"no trigger", "(Registered).Triggers = @()"},
        {"highest", "(Registered).Principal.RunLevel = 'Highest'"},
        {"s4u", "(Registered).Principal.LogonType = 'S4U'"},
        {"password", "(Registered).Principal.LogonType = 'Password'"},
        {"two actions", "(Registered).Actions = @((Registered).Actions[0], (Registered).Actions[0])"},
        {"no action", "(Registered).Actions = @()"},
        {"other folder", "(Registered).TaskPath = '\\Other\\'"},
        {"deleted", "[OrvelStub.Scheduler]::Tasks.Clear()"},
        {"pass third trigger", "(Registered).Triggers = @((Registered).Triggers) + [pscustomobject]@{ Stub = 'x' }"},
        {"pass running", "(Registered).State = 'Running'"},
        {"pass letter case", "(Registered).Actions[0].Execute = '" + quotedUpper + "'; (Registered).Actions[0].Arguments = '--WATCH'; "
                             "(Registered).Principal.RunLevel = 'LIMITED'"},
        {"pass settings", "(Registered).Settings.MultipleInstances = 'Parallel'; (Registered).Triggers[1].Interval = '01:00:00'"},
    };
  }

  static const CaseResult& result(const std::string& key) {
    if (!results_) throw std::runtime_error("PowerShell did not run: see the suite set-up failure");
    return results_->at(index_.at(key));
  }

 private:
  static inline std::vector<CaseResult>* results_ = nullptr;
  static inline std::map<std::string, std::size_t> index_;
};

TEST_F(UnderStubs, InstallRegistersTheTaskAndCheckPassesAfterIt) {
  for (std::size_t i = 0; i < kHomes.size(); ++i) {
    const auto& home = kHomes[i];
    const auto& r = result("install " + std::to_string(i));
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_TRUE(succeeded(r.runs[0], "orvel-monitor-installed")) << describe(r.runs[0]);
    EXPECT_TRUE(succeeded(r.runs[1], "orvel-monitor-intact")) << describe(r.runs[1]);
    const std::string name = nameOf(home);
    EXPECT_EQ(r.runs[0].calls,
              (std::vector<Call>{
                  {"New-ScheduledTaskAction", "Argument=--watch", "Execute=" + exeOf(home)},
                  {"New-ScheduledTaskTrigger", "AtLogOn=True", "User=" + kUser},
                  {"New-ScheduledTaskTrigger", "At=2026-12-15T12:01:00", "Once=True",
                   "RepetitionDuration=3650.00:00:00", "RepetitionInterval=00:01:00"},
                  {"New-ScheduledTaskPrincipal", "LogonType=Interactive", "RunLevel=Limited", "UserId=" + kUser},
                  {"New-ScheduledTaskSettingsSet", "AllowStartIfOnBatteries=True", "DontStopIfGoingOnBatteries=True",
                   "ExecutionTimeLimit=00:01:00", "MultipleInstances=IgnoreNew", "StartWhenAvailable=True"},
                  {"Register-ScheduledTask", "Action=action", "Description=Orvel Codex 配置与启动错误监控；不发送聊天或日志原文。",
                   "Force=True", "Principal=principal", "Settings=settings", "TaskName=" + name, "TaskPath=\\",
                   "Trigger=logon trigger,time trigger"},
                  {"Get-ScheduledTask", "TaskName=" + name, "TaskPath=\\"},
              }));
    EXPECT_EQ(r.runs[1].calls, (std::vector<Call>{{"Get-ScheduledTask", "TaskName=" + name, "TaskPath=\\"}}));
    ASSERT_EQ(r.tasks.size(), 1u);
    const json& t = r.tasks.at(name);
    EXPECT_EQ(t.at("Actions").size(), 1u);
    EXPECT_EQ(t.at("Actions")[0].at("Execute"), exeOf(home));
    EXPECT_EQ(t.at("Triggers")[0].at("UserId"), kUser);
    EXPECT_EQ(t.at("Principal").at("UserId"), kUser);
    EXPECT_EQ(t.at("Settings").at("StopIfGoingOnBatteries"), false);
    EXPECT_EQ(t.at("Settings").at("DisallowStartIfOnBatteries"), false);
    EXPECT_EQ(t.at("Settings").at("StartWhenAvailable"), true);
  }
}

TEST_F(UnderStubs, InstallingTwiceLeavesOneTaskWithTheSecondRegistration) {
  const auto& r = result("twice");
  ASSERT_EQ(r.runs.size(), 4u);
  EXPECT_TRUE(succeeded(r.runs[0], "orvel-monitor-installed")) << describe(r.runs[0]);
  EXPECT_TRUE(succeeded(r.runs[1], "orvel-monitor-installed")) << describe(r.runs[1]);
  EXPECT_TRUE(succeeded(r.runs[2], "orvel-monitor-intact")) << describe(r.runs[2]);
  EXPECT_EQ(r.runs[3].error, "Monitor settings changed") << describe(r.runs[3]);
  ASSERT_EQ(r.tasks.size(), 1u);
  EXPECT_EQ(r.tasks.at(nameOf(home())).at("Actions")[0].at("Execute"), exeOf(home()));
}

TEST_F(UnderStubs, InstallFailsWhenTheTaskReadBackIsNotTheOneRegistered) {
  for (const char* key : {"registered disabled", "registered elsewhere"}) {
    const auto& r = result(key);
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].error, "Monitor registration failed") << key << ": " << describe(r.runs[0]);
    EXPECT_EQ(r.runs[0].out, std::vector<std::string>{}) << key;
  }
}

TEST_F(UnderStubs, CheckFailsOnEveryChangeItLooksAtAndOnlyThen) {
  for (const auto& [key, code] : checkEdits()) {
    const auto& r = result("edit " + key);
    ASSERT_EQ(r.runs.size(), 2u) << key;
    ASSERT_TRUE(succeeded(r.runs[0], "orvel-monitor-installed")) << key << ": " << describe(r.runs[0]);
    if (key.rfind("pass ", 0) == 0) {
      EXPECT_TRUE(succeeded(r.runs[1], "orvel-monitor-intact")) << key << ": " << describe(r.runs[1]);
    } else {
      EXPECT_TRUE(r.runs[1].error.has_value()) << key << ": " << describe(r.runs[1]);
      EXPECT_EQ(r.runs[1].out, std::vector<std::string>{}) << key;
      const bool missing = key == "deleted" || key == "other folder";
      if (!missing) {
        EXPECT_EQ(r.runs[1].error, "Monitor settings changed") << key;
      }
    }
  }
}

TEST_F(UnderStubs, CheckFailsWithoutATask) {
  const auto& r = result("check absent");
  ASSERT_EQ(r.runs.size(), 1u);
  ASSERT_TRUE(r.runs[0].error.has_value());
  EXPECT_NE(r.runs[0].error->find("No MSFT_ScheduledTask objects found"), std::string::npos) << *r.runs[0].error;
  EXPECT_EQ(r.runs[0].out, std::vector<std::string>{});
}

TEST_F(UnderStubs, RemovingAnAbsentTaskSucceedsAndDeletesNothing) {
  const auto& r = result("remove absent");
  ASSERT_EQ(r.runs.size(), 2u);
  for (const auto& run : r.runs) {
    EXPECT_TRUE(succeeded(run, "orvel-monitor-removed")) << describe(run);
    EXPECT_EQ(run.calls, (std::vector<Call>{{"New-Object", "ComObject=Schedule.Service"},
                                            {"Connect"},
                                            {"GetFolder", "\\"},
                                            {"GetTask", nameOf(home())}}));
  }
}

TEST_F(UnderStubs, RemoveDeletesOnlyItsOwnTask) {
  const auto& r = result("remove");
  ASSERT_EQ(r.runs.size(), 5u);
  // It says it deleted a task, then that it ran to its end.
  EXPECT_TRUE(!r.runs[2].error && r.runs[2].exit == 0 &&
              r.runs[2].out == (std::vector<std::string>{"orvel-monitor-deleted", "orvel-monitor-removed"}))
      << describe(r.runs[2]);
  EXPECT_EQ(r.runs[2].calls, (std::vector<Call>{{"New-Object", "ComObject=Schedule.Service"},
                                                {"Connect"},
                                                {"GetFolder", "\\"},
                                                {"GetTask", nameOf(home())},
                                                {"DeleteTask", nameOf(home()), "0"}}));
  EXPECT_TRUE(r.runs[3].error.has_value()) << describe(r.runs[3]);
  EXPECT_TRUE(succeeded(r.runs[4], "orvel-monitor-intact")) << describe(r.runs[4]);
  ASSERT_EQ(r.tasks.size(), 1u);
  EXPECT_TRUE(r.tasks.contains(nameOf(kHomes[1])));
}

TEST_F(UnderStubs, RemoveFailsOnAnyOtherSchedulerError) {
  {
    const auto& r = result("remove denied");
    EXPECT_TRUE(r.runs[1].error.has_value()) << describe(r.runs[1]);
    EXPECT_EQ(r.runs[1].out, std::vector<std::string>{});
    EXPECT_EQ(r.runs[1].calls.back(), (Call{"GetTask", nameOf(home())}));
    EXPECT_EQ(r.tasks.size(), 1u);
  }
  {
    const auto& r = result("connect fails");
    EXPECT_TRUE(r.runs[0].error.has_value()) << describe(r.runs[0]);
    EXPECT_EQ(r.runs[0].calls.back(), Call{"Connect"});
  }
  {
    const auto& r = result("delete fails");
    EXPECT_TRUE(r.runs[1].error.has_value()) << describe(r.runs[1]);
    EXPECT_EQ(r.runs[1].out, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace orvel::test
