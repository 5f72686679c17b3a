// The pin check: each problem it reports, in the order it looks for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "pin/check.h"
#include "pin/pin_fixture.h"
#include "platform/paths.h"

namespace orvel::pin {
namespace {

using test::PinHome;
using test::readAll;
using test::writeAll;

const std::string kModelText =
    "模型与固化设置不匹配：此配置已切离 GPT-6.2-Astra。切换模型名称不会切换 Key 或接口；GLM Key 不能调用 Grok，"
    "使用 Grok 请用 Cursor Orvel + Cursor 分组 Key，或网页聊天。继续使用本工具请固化并修复为 GPT-6.2-Astra + "
    "OpenAI 分组 Key。\n配置：";

// Replaces `from` by `to` in the file (the first occurrence).
void edit(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = readAll(path);
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in " + path);
  text.replace(at, from.size(), to);
  writeAll(path, text);
}

struct Row {
  const char* what;
  std::function<std::string(const PinHome&)> spoil;  // returns the message expected
  const char* code = "";
};

TEST(CheckPin, EachProblemGivesItsMessage) {
  const std::vector<Row> rows = {
      {"a pinned file deleted",
       [](const PinHome& h) {
         test::removeAll(h.at("work.config.toml"));
         return "配置缺失或无法解析：" + h.at("work.config.toml");
       }},
      {"a pinned file that is not TOML",
       [](const PinHome& h) {
         writeAll(h.at("work.config.toml"), "model = = 1\n");
         return "配置缺失或无法解析：" + h.at("work.config.toml");
       }},
      {"an old profile key, also with a wrong model",
       [](const PinHome& h) {
         edit(h.at("config.toml"), "model = \"gpt-6.2-astra\"", "model = \"o3\"\nprofile = \"work\"");
         return "发现当前 Codex 不支持的旧 profile，请固化并迁移：" + h.at("config.toml");
       }},
      {"an embedded profiles table",
       [](const PinHome& h) {
         writeAll(h.at("config.toml"), readAll(h.at("config.toml")) + "\n[profiles.x]\nmodel = \"o3\"\n");
         return "发现旧内嵌 profiles，请固化并迁移：" + h.at("config.toml");
       }},
      {"another model in a profile file",
       [](const PinHome& h) {
         edit(h.at("work.config.toml"), "model = \"gpt-6.2-astra\"", "model = \"grok-5\"");
         return kModelText + h.at("work.config.toml");
       },
       "model_mismatch"},
      {"the model removed",
       [](const PinHome& h) {
         edit(h.at("work.config.toml"), "model = \"gpt-6.2-astra\"", "");
         return kModelText + h.at("work.config.toml");
       },
       "model_mismatch"},
      {"a pinned value changed",
       [](const PinHome& h) {
         edit(h.at("config.toml"), "service_tier = \"default\"", "service_tier = \"flex\"");
         return "配置偏离 Orvel，请固化并修复：" + h.at("config.toml");
       }},
      {"a key pinning set removed",
       [](const PinHome& h) {
         edit(h.at("config.toml"), "log_dir = ", "# log_dir = ");
         return "配置偏离 Orvel，请固化并修复：" + h.at("config.toml");
       }},
      {"ChatGPT login forced afterwards",
       [](const PinHome& h) {
         writeAll(h.at("config.toml"), "forced_login_method = \"chatgpt\"\n" + readAll(h.at("config.toml")));
         return "发现新增覆盖配置，请固化并修复：" + h.at("config.toml");
       }},
      {"a new profile file",
       [](const PinHome& h) {
         writeAll(h.at("new.config.toml"), "");
         return "发现未固化的配置：" + h.at("new.config.toml");
       }},
      {"the program copy deleted",
       [](const PinHome& h) {
         test::removeAll(paths::join(h.c.stateDir, "orvel-pin-1.2.0.exe"));
         return std::string("认证程序缺失，请重新固化");
       }},
      {"the program copy replaced by a folder",
       [](const PinHome& h) {
         const std::string copy = paths::join(h.c.stateDir, "orvel-pin-1.2.0.exe");
         test::removeAll(copy);
         test::makeDir(copy);
         return copy + "：目标不是普通文件，未修改";
       }},
      {"pin-token deleted",
       [](const PinHome& h) {
         test::removeAll(h.c.state("pin-token"));
         return std::string("固化凭据缺失");
       }},
      {"pin-token damaged",
       [](const PinHome& h) {
         writeAll(h.c.state("pin-token"), "not a protected token");
         return std::string("当前 Windows 用户无法读取固化凭据");
       }},
      {"no receipt at all",
       [](const PinHome& h) {
         test::removeAll(h.c.state("pin-receipt.toml"));
         return std::string("尚未固化配置");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PinHome h;
    h.put("config.toml", "approval_policy = \"never\"\n");
    h.put("work.config.toml", "");
    ASSERT_TRUE(h.pin().ok());
    ASSERT_TRUE(h.check().ok());
    const std::string expected = row.spoil(h);
    Status s = h.check();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), expected);
    const Error* coded = s.error().findCoded();
    EXPECT_EQ(coded ? coded->code() : std::string(), row.code);
  }
}

TEST(CheckPin, CommentsAndLayoutAreNoProblem) {
  PinHome h;
  h.put("config.toml", "");
  ASSERT_TRUE(h.pin().ok());
  writeAll(h.at("config.toml"), "# a note of the user\n\n" + readAll(h.at("config.toml")) + "\n# end\n");
  EXPECT_TRUE(h.check().ok());
}

TEST(CheckPin, APinTokenThatIsALinkCountsAsMissing) {
  PinHome h;
  ASSERT_TRUE(h.pin().ok());
  const std::string token = h.c.state("pin-token");
  const std::string elsewhere = h.dir / "elsewhere";
  std::filesystem::rename(token, elsewhere);
  std::error_code ec;
  std::filesystem::create_symlink(elsewhere, token, ec);
  if (ec) GTEST_SKIP() << "no file links here";
  Status s = pinToken(h.ctx(), h.c);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "固化凭据缺失");
}

TEST(CheckPin, ReadsTheTokenBack) {
  PinHome h;
  ASSERT_TRUE(h.pin().ok());
  auto token = pinToken(h.ctx(), h.c);
  ASSERT_TRUE(token.ok()) << token.error().message();
  EXPECT_TRUE(*token == test::kPinToken);
}

}  // namespace
}  // namespace orvel::pin
