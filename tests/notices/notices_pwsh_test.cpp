// The notice scripts under the real PowerShell: they parse, carry the message exactly, and do what
// they should when run with stand-in Windows Forms types that record each call.
#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "script/encoded_command.h"
#include "notices/notices.h"
#include "support/process.h"
#include "support/ps_parse.h"
#include "support/temp_dir.h"

namespace orvel::test {
namespace {

using Call = std::vector<std::string>;

// Runs each script under forms_stub.ps1 in one PowerShell process; gives the calls of each.
std::vector<std::vector<Call>> runWithStubs(const std::vector<std::string>& scripts) {
  if (!exists(pwshProgram())) throw std::runtime_error("PowerShell is not installed: run ./dev setup");
  TempDir io;
  writeAll(io / "in.json", nlohmann::json(scripts).dump());
  const std::string stub = sourcePath("tests/notices/forms_stub.ps1");
  const Outcome run = runProcess(pwshProgram(), {"-NoProfile", "-NonInteractive", "-File", stub, io / "in.json", io / "out.json"},
                                 std::nullopt, {{"NO_COLOR", "1"}, {"POWERSHELL_TELEMETRY_OPTOUT", "1"}});
  if (run.exitCode != 0) throw std::runtime_error("forms_stub.ps1 failed: " + run.err);
  return nlohmann::json::parse(readAll(io / "out.json")).get<std::vector<std::vector<Call>>>();
}

const std::vector<std::string> kMessages = {
    "未全部完成：固化未完成，未修改",
    "未完成：网络错误，未修改",
    "已连接；模型不匹配：gpt-6.2-astra",
    "检查通过；最近 30 分钟检测到 2 次 Codex 启动错误",
    "未完成：最近30分钟检测到",
    "未全部",
    "",
    "O'Brien ‘a’ ‚b‛ \"c\" $(Remove-Item x) $env:USERNAME `n\r\n第二行\n",
};

TEST(NoticeScripts, ParseAndCarryTheMessageExactly) {
  std::vector<std::string> scripts;
  for (const auto& m : kMessages) {
    scripts.push_back(std::string(ps::kOutputPrefix) + notices::showScript(m));
    scripts.push_back(std::string(ps::kOutputPrefix) + notices::localAlertScript(m));
  }
  const auto parsed = psParse(scripts);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const auto& message = kMessages[i / 2];
    EXPECT_EQ(parsed[i].errors, std::vector<std::string>{}) << scripts[i];
    const auto quoted = parsed[i].valuesOf("SingleQuoted");
    ASSERT_FALSE(quoted.empty()) << scripts[i];
    // The message is the first literal of the box script and the second (after the title) of the balloon's.
    EXPECT_TRUE(quoted.at(i % 2 == 0 ? 0 : 1) == message) << scripts[i];
    EXPECT_EQ(parsed[i].commands, (i % 2 == 0 ? std::vector<std::string>{"New-Object", "Add-Type", "Out-Null"}
                                              : std::vector<std::string>{"New-Object", "Add-Type", "Add-Type",
                                                                         "New-Object", "Start-Sleep"}))
        << scripts[i];
  }
}

// One PowerShell run executes the box script for every message, then the balloon script.
class UnderStubs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> scripts;
    for (const auto& m : kMessages) scripts.push_back(notices::showScript(m));
    scripts.push_back(notices::localAlertScript(kMessages.back()));
    runs_ = new std::vector<std::vector<Call>>(runWithStubs(scripts));
  }
  static void TearDownTestSuite() {
    delete runs_;
    runs_ = nullptr;
  }
  static const std::vector<Call>& run(std::size_t i) {
    if (!runs_) throw std::runtime_error("PowerShell did not run: see the suite set-up failure");
    return runs_->at(i);
  }

 private:
  static inline std::vector<std::vector<Call>>* runs_ = nullptr;
};

TEST_F(UnderStubs, ShowPicksTheWarningIconForTheThreeTextsOnly) {
  const char* icons[] = {"Warning", "Information", "Warning", "Warning", "Information", "Information", "Information",
                         "Information"};
  static_assert(std::size(icons) == 8);
  ASSERT_EQ(kMessages.size(), std::size(icons));
  for (std::size_t i = 0; i < kMessages.size(); ++i) {
    ASSERT_EQ(run(i).size(), 2u) << "calls of message " << i;
    EXPECT_EQ(run(i)[0], (Call{"Add-Type", "System.Windows.Forms"}));
    EXPECT_EQ(run(i)[1], (Call{"MessageBox.Show", kMessages[i], "Codex 连接 Orvel", "OK", icons[i]}));
  }
}

TEST_F(UnderStubs, TheBalloonShowsForFiveSecondsAndIsRemoved) {
  EXPECT_EQ(run(kMessages.size()), (std::vector<Call>{
                                       {"Add-Type", "System.Windows.Forms"},
                                       {"Add-Type", "System.Drawing"},
                                       {"new NotifyIcon"},
                                       {"Icon", "SystemIcons.Warning"},
                                       {"Visible", "True"},
                                       {"ShowBalloonTip", "5000", "Orvel Codex 连接告警", kMessages.back(), "Warning"},
                                       {"Start-Sleep", "5"},
                                       {"Dispose"},
                                   }));
}

}  // namespace
}  // namespace orvel::test
