// The dialog's answer, its information text, and choose() with the script answered by the test.
#include <gtest/gtest.h>

#include "dialog/choose.h"
#include "platform/paths.h"
#include "support/doubles.h"
#include "support/temp_dir.h"

namespace orvel::dialog {
namespace {

// The single message expected for every refused answer, whatever is wrong with it, so a caller
// sees no difference between broken JSON and an unknown action.
constexpr char kUnreadable[] = "Windows 配置窗口的返回结果无法识别，未修改";

// Members are found by name, not by position, and JSON escapes are decoded before the comparison.
// In the raw literals a doubled backslash is JSON's escape for one, so "C:\\Users" there equals
// the ordinary C++ literal written the same way in the wanted value.
TEST(ReadSelection, TakesTheFourActionsAndTheirStrings) {
  const struct {
    const char* name;
    std::string output;
    Selection want;
  } cases[] = {
      {"cancel, as printed on Windows", "{\"Action\":\"cancel\",\"Token\":\"\",\"Project\":\"\"}\r\n", {Action::cancel, "", ""}},
      {"cancel, as printed elsewhere", "{\"Action\":\"cancel\",\"Token\":\"\",\"Project\":\"\"}\n", {Action::cancel, "", ""}},
      {"pin with token and project", R"({"Action":"pin","Token":"orvel-abc","Project":"C:\\Users\\王\\proj"})",
       {Action::pin, "orvel-abc", "C:\\Users\\王\\proj"}},
      {"members in another order", R"({"Project":"D:\\p","Token":"t","Action":"pin"})", {Action::pin, "t", "D:\\p"}},
      {"escaped characters", R"({"Action":"pin","Token":"","Project":"C:\\O'Brien \u2018x\u2019 \"q\" \u738b"})",
       {Action::pin, "", "C:\\O'Brien ‘x’ \"q\" 王"}},
      {"check", R"({"Action":"check","Token":"","Project":""})", {Action::check, "", ""}},
      {"unpin", R"({"Action":"unpin","Token":"","Project":""})", {Action::unpin, "", ""}},
      {"white space around", " \r\n {\"Action\" : \"unpin\" , \"Token\":\"\", \"Project\":\"\"} \r\n\r\n", {Action::unpin, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readSelection(c.output);
    // The fatal form is needed because the lines below read the value, which exists only on
    // success. It also ends the loop, so later cases are not tried after a failed one.
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->Action, c.want.Action);
    EXPECT_EQ(r->Token, c.want.Token);
    EXPECT_EQ(r->Project, c.want.Project);
  }
}

// The answer is taken whole or not at all: text before or after the object, a second object or a
// member of the wrong type refuses all of it. Nothing is converted or trimmed, so the number 1,
// "Pin" and " pin" are not actions. A token or project of the wrong type refuses even a "check"
// answer.
TEST(ReadSelection, RefusesAnythingElse) {
  const struct {
    const char* name;
    std::string output;
  } cases[] = {
      // Not JSON at all.
      {"nothing", ""},
      {"a line break", "\r\n"},
      {"an error text", "Add-Type : Cannot add type. The assembly 'System.Windows.Forms' could not be found.\r\n"},
      {"cut short", R"({"Action":"pin","Token":"x")"},
      {"unterminated string", R"({"Action":"pin)"},
      {"single quotes", "{'Action':'pin','Token':'','Project':''}"},
      {"trailing comma", R"({"Action":"pin","Token":"","Project":"",})"},
      {"text after the object", "{\"Action\":\"pin\",\"Token\":\"\",\"Project\":\"\"}\nWARNING: x"},
      {"two objects", R"({"Action":"check"}{"Action":"pin"})"},
      {"text before the object", "WARNING: x\n{\"Action\":\"pin\",\"Token\":\"\",\"Project\":\"\"}"},
      {"a raw line break inside a string", "{\"Action\":\"pin\",\"Token\":\"a\nb\",\"Project\":\"\"}"},
      {"a bad escape", R"({"Action":"pin","Token":"\q","Project":""})"},
      {"a lone surrogate", R"({"Action":"pin","Token":"","Project":"C:\\\ud800"})"},
      // JSON of the wrong shape.
      {"null", "null"},
      {"a string", "\"pin\""},
      {"a number", "1"},
      {"an array of the object", R"([{"Action":"pin","Token":"","Project":""}])"},
      {"an empty object", "{}"},
      {"no action", R"({"Token":"x","Project":""})"},
      // An action the dialog does not give.
      {"connect", R"({"Action":"connect","Token":"","Project":""})"},
      {"restore", R"({"Action":"restore","Token":"","Project":""})"},
      {"capitalised", R"({"Action":"Pin","Token":"","Project":""})"},
      {"empty action", R"({"Action":"","Token":"","Project":""})"},
      {"padded action", R"({"Action":" pin","Token":"","Project":""})"},
      // Members that are not strings.
      {"action a number", R"({"Action":1,"Token":"","Project":""})"},
      {"action true", R"({"Action":true,"Token":"","Project":""})"},
      {"action an array", R"({"Action":["pin"],"Token":"","Project":""})"},
      {"token null", R"({"Action":"pin","Token":null,"Project":""})"},
      {"token a number", R"({"Action":"pin","Token":12345678901234567,"Project":""})"},
      {"token an object", R"({"Action":"pin","Token":{"v":"x"},"Project":""})"},
      {"project an array", R"({"Action":"pin","Token":"","Project":[]})"},
      {"project false", R"({"Action":"check","Token":"","Project":false})"},
  };
  // The name is streamed into each check, since no trace is set here. The fatal check comes first
  // because error() is meaningful only when there is no value.
  for (const auto& c : cases) {
    auto r = readSelection(c.output);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), kUnreadable) << c.name;
  }
}

// Compares the whole text, so any change in wording, line order or line ends must be made here
// too. Lines are joined by CR LF, which a Windows text box needs to break a line, and the last one
// has no line end. The quote in O'Brien stays single: quoting for PowerShell is not this
// function's work.
TEST(InformationText, ListsEachHomeOnItsOwnLineAndTheFileCount) {
  const std::string text = informationText({"C:\\Users\\Ann\\.codex", "D:\\codex O'Brien"}, 7);
  EXPECT_EQ(text,
            "目标：GPT-6.2-Astra + openai-default 分组 Key。GLM/Cursor Key 不匹配时会告警并停止保存。\r\n"
            "切换模型名不会自动切换 Key/接口；Grok 请用 Cursor Orvel 或网页聊天。\r\n"
            "适用于 Codex 0.134 及更新版本；旧 profile 会迁移并保留恢复记录。\r\n"
            "固化这些配置目录（含所有 profile、已登记项目的配置）：\r\n"
            "C:\\Users\\Ann\\.codex\r\n"
            "D:\\codex O'Brien\r\n"
            "已发现 7 个配置文件。可添加出错项目的实际工作目录。\r\n"
            "修复会保留备份、聊天和权限。每分钟后台检测配置与新增错误日志；仅错误类型和状态上报 Orvel，"
            "不发送日志原文、路径或聊天。");
}

TEST(InformationText, CountsInDecimal) {
  const std::string text = informationText({"/h"}, 123);
  // The line ends around "/h" are part of the search, which proves that the home fills a line by
  // itself and that the count sentence follows directly.
  EXPECT_NE(text.find("\r\n/h\r\n已发现 123 个配置文件。"), std::string::npos) << text;
  EXPECT_NE(informationText({"/h"}, 0).find("\r\n已发现 0 个配置文件。"), std::string::npos);
}

// choose() on a real home, with the scripts answered by the test.
class Choose : public ::testing::Test {
 protected:
  // Lays out a home with two configuration files, the default one and one for a profile. The test
  // that reads the shown text expects the count 2, so adding a file here changes that expectation.
  void SetUp() override {
    home = paths::join(dir.path(), ".codex");
    test::makeDir(home);
    test::writeAll(paths::join(home, "config.toml"), "model = \"o3\"\n");
    // An empty file still counts as a configuration file.
    test::writeAll(paths::join(home, "work.config.toml"), "");
    // The user's home is the folder that holds .codex, not .codex itself.
    doubles.env.home = dir.path();
  }
  test::TempDir dir;
  std::string home;
  test::TestContext doubles;
};

TEST_F(Choose, ShowsTheHomesAndFileCountAndGivesTheAnswer) {
  // The answer is registered under a piece of text that marks the dialog script, and the same text
  // is used below to fetch what was run. It ends in CR LF, so the path from the runner's output to
  // the parsed answer is covered as well.
  doubles.scripts.on("Windows.Forms.FolderBrowserDialog",
                     std::string("{\"Action\":\"pin\",\"Token\":\"abc\",\"Project\":\"/p\"}\r\n"));
  auto r = choose(doubles.ctx, home);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Action, Action::pin);
  EXPECT_EQ(r->Token, "abc");
  EXPECT_EQ(r->Project, "/p");
  const auto shown = doubles.scripts.ran("Windows.Forms.FolderBrowserDialog");
  // Exactly one dialog may be shown, and the check must be fatal because the next line reads the
  // first entry.
  ASSERT_EQ(shown.size(), 1u);
  // The expected script is built from the same two functions with the real home and the count 2,
  // then looked for inside the recorded text, so anything placed around it does not matter.
  EXPECT_NE(shown[0].find(dialogScript(informationText({home}, 2))), std::string::npos);
}

TEST_F(Choose, ARunnerFailureSaysTheWindowCouldNotOpen) {
  // The runner's own error text must not reach the user; a fixed message takes its place.
  doubles.scripts.on("Windows.Forms.FolderBrowserDialog", Error("powershell.exe not found"));
  auto r = choose(doubles.ctx, home);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "无法打开 Windows 配置窗口");
}

// No script answer is registered, because the home has to be refused before anything is run. The
// empty list at the end proves the order: a dialog shown first and an error given afterwards would
// fail.
TEST_F(Choose, ARelativeHomeFailsBeforeTheDialog) {
  auto r = choose(doubles.ctx, "relative/.codex");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "发现相对配置路径，请先改为绝对路径；未修改");
  EXPECT_TRUE(doubles.scripts.ran("Windows.Forms.FolderBrowserDialog").empty());
}

}  // namespace
}  // namespace orvel::dialog
