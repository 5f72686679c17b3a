// The message box and the tray balloon: their scripts word for word, and that a notice never fails
// its caller. The scripts' behaviour under PowerShell is checked in notices_pwsh_test.cpp.
#include <gtest/gtest.h>

#include "script/encoded_command.h"
#include "script/runner.h"
#include "notices/notices.h"
#include "support/standin_fixture.h"

namespace orvel::test {
namespace {

const std::string kPrefix(ps::kOutputPrefix);

TEST(ShowScript, IsTheMessageBoxScript) {
  EXPECT_EQ(notices::showScript("未全部完成：O'Brien\n第二行"),
            "Add-Type -AssemblyName System.Windows.Forms\n"
            "$message = '未全部完成：O''Brien\n第二行'\n"
            "$icon = [Windows.Forms.MessageBoxIcon]::Information\n"
            "if ($message.Contains('未全部完成') -or $message.Contains('不匹配') -or "
            "$message.Contains('最近 30 分钟检测到')) {\n"
            "  $icon = [Windows.Forms.MessageBoxIcon]::Warning\n"
            "}\n"
            "[Windows.Forms.MessageBox]::Show($message, 'Codex 连接 Orvel', [Windows.Forms.MessageBoxButtons]::OK, "
            "$icon) | Out-Null\n");
}

TEST(LocalAlertScript, IsTheBalloonScript) {
  EXPECT_EQ(notices::localAlertScript("Codex 启动失败：O’Brien"),
            "Add-Type -AssemblyName System.Windows.Forms\n"
            "Add-Type -AssemblyName System.Drawing\n"
            "$notify = New-Object Windows.Forms.NotifyIcon\n"
            "$notify.Icon = [Drawing.SystemIcons]::Warning\n"
            "$notify.Visible = $true\n"
            "$notify.ShowBalloonTip(5000, 'Orvel Codex 连接告警', 'Codex 启动失败：O’’Brien', "
            "[Windows.Forms.ToolTipIcon]::Warning)\n"
            "Start-Sleep -Seconds 5\n"
            "$notify.Dispose()\n");
}

TEST(Notices, RunTheirScriptsThroughPowerShell) {
  StandIn standIn;
  const std::string message = "未完成：令牌 'x' 不正确\r\n请重试";
  notices::show(script::powershellRunner(), message);
  EXPECT_EQ(standIn.script(), kPrefix + notices::showScript(message));
  standIn.clear();
  notices::localAlert(script::powershellRunner(), message);
  EXPECT_EQ(standIn.script(), kPrefix + notices::localAlertScript(message));
}

TEST(Notices, IgnoreAFailingOrMissingPowerShell) {
  {
    StandIn standIn;
    standIn.answer("", 1);
    notices::show(script::powershellRunner(), "未完成：x");
    notices::localAlert(script::powershellRunner(), "x");
    EXPECT_TRUE(standIn.ran());
  }
  // A stand-in exists but is not on the search path: the runner finds no PowerShell and fails,
  // and the notices return quietly without running anything.
  StandIn standIn;
  TempDir empty;
  ScopedEnv env;
  env.set("PATH", empty.path());
  EXPECT_FALSE(script::powershellRunner().run("exit 0").ok());
  EXPECT_NO_THROW(notices::show(script::powershellRunner(), "未完成：x"));
  EXPECT_NO_THROW(notices::localAlert(script::powershellRunner(), "x"));
  EXPECT_FALSE(standIn.ran());
}

}  // namespace
}  // namespace orvel::test
