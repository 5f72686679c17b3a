// The program started without options shows its result through the runner, and the runner starts
// the powershell.exe of the search path, never one beside the program or in its current folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path_rules.h"
#include "platform/paths.h"
#include "support/standin_fixture.h"
#include "support/process.h"

namespace orvel::test {
namespace {

TEST(Entry, ShowsTheDialogResultWithThePowerShellOfTheSearchPath) {
  StandIn standIn;
  // The program and a planted powershell.exe side by side, run from that same folder.
  const std::string planted = standIn.tmp / "planted";
  StandIn::copyInto(planted);
  const std::string program = paths::join(planted, "orvel-connect.exe");
  std::filesystem::copy_file(std::filesystem::path(hostPath(productExe())), std::filesystem::path(program));

  const Outcome run = runProcess(program, {}, std::nullopt, {{"CODEX_HOME", standIn.tmp / "home"}}, planted);
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_TRUE(standIn.ran());
  EXPECT_EQ(pathKey(standIn.fact("self")), pathKey(standIn.exe()));
  // The last script run is the message box with the failure of the dialog step.
  EXPECT_NE(standIn.script().find("[Windows.Forms.MessageBox]::Show("), std::string::npos) << standIn.script();
  EXPECT_NE(standIn.script().find("$message = '未完成："), std::string::npos) << standIn.script();
}

}  // namespace
}  // namespace orvel::test
