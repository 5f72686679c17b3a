// The stand-in powershell.exe's scripting of whole runs: every script logged in run order, and
// answers chosen by the script's content. (Its Task Scheduler is tested with the monitor task's
// own scripts in tests/task.) The same tests run natively and under Wine.
#include <gtest/gtest.h>

#include <cstdio>

#include "script/encoded_command.h"
#include "platform/paths.h"
#include "script/powershell.h"
#include "support/standin_fixture.h"

namespace orvel::test {
namespace {

using ps::powershell;

const std::string kPrefix(ps::kOutputPrefix);

struct Outcome {
  bool ok;
  std::string text;  // the output, or the error message
};

Outcome runScript(const std::string& script) {
  auto r = powershell(script);
  if (!r) return {false, r.error().message()};
  return {true, *r};
}

TEST(StandInLog, KeepsEveryScriptInRunOrder) {
  StandIn standIn;
  standIn.logScripts();
  const std::vector<std::string> scripts = {"Write-Output '第一'", "", "$a = 'it''s ’x’'\r\n'二'\n", "3"};
  for (const auto& s : scripts) ASSERT_TRUE(powershell(s).ok());
  std::vector<std::string> expected;
  for (const auto& s : scripts) expected.push_back(kPrefix + s);
  EXPECT_EQ(standIn.loggedScripts(), expected);
  EXPECT_EQ(listDir(standIn.tmp / "log"), "0001.ps1 0002.ps1 0003.ps1 0004.ps1");
}

TEST(StandInLog, IsEmptyWhenNothingRan) {
  StandIn standIn;
  standIn.logScripts();
  EXPECT_EQ(standIn.loggedScripts(), std::vector<std::string>{});
}

TEST(StandInAnswers, TheFirstMarkerInByteOrderThatTheScriptHoldsDecides) {
  StandIn standIn;
  standIn.answerWhen("Get-Thing", "thing\r\n", 0);
  standIn.answerWhen("Forms", "{\"action\":\"pin\"}\r\n", 0);
  standIn.answerWhen("固化", "中文\r\n", 3);
  standIn.answerWhen("Remove", "", 7);
  struct Case {
    std::string script;
    Outcome outcome;
  };
  const Case cases[] = {
      {"Get-Thing", {true, "thing\r\n"}},
      {"Add-Type System.Windows.Forms; Get-Thing", {true, "{\"action\":\"pin\"}\r\n"}},  // "Forms" < "Get-Thing"
      {"'固化'", {false, "exit status 3"}},
      {"Remove-Item x; '固化'", {false, "exit status 7"}},  // "Remove" < "固化" in bytes
      {"nothing it knows", {true, ""}},
  };
  for (const auto& c : cases) {
    const Outcome o = runScript(c.script);
    EXPECT_EQ(o.ok, c.outcome.ok) << c.script;
    EXPECT_EQ(o.text, c.outcome.text) << c.script;
  }
}

TEST(StandInAnswers, WithoutAnExitFileExitZeroAndLeaveOtherScriptsToTheDefaultAnswer) {
  StandIn standIn;
  standIn.answerWhen("marked", "x", 5);
  ASSERT_EQ(std::remove(paths::join(standIn.tmp / "answers", "marked.exit").c_str()), 0);
  standIn.answer("default\n", 4);
  EXPECT_EQ(runScript("marked").text, "x");
  EXPECT_TRUE(runScript("marked").ok);
  const Outcome other = runScript("something else");
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.text, "exit status 4");
}

TEST(StandInTasks, LeaveScriptsThatAreNoTaskScriptsToTheDefaultAnswer) {
  StandIn standIn;
  standIn.keepTasks();
  standIn.answer("default\n", 0);
  EXPECT_EQ(runScript("Write-Output 'Get-Date'").text, "default\n");
  // A task script that does not name its task in the known form is refused, not guessed at.
  const Outcome refused = runScript("$name = '../x'\nGet-ScheduledTask -TaskName $name\n");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "exit status 90");
  EXPECT_EQ(listDir(standIn.tmp / "tasks"), "");
}

}  // namespace
}  // namespace orvel::test
