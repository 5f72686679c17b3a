// The real program connects a Codex home through the test gateway and restores it: the flows of
// --install-stdin and --restore, their messages, output streams and exit codes.
#include <gtest/gtest.h>

#include "config/toml_text.h"
#include "connect/connect_fixture.h"
#include "gateway/test_gateway.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel {
namespace {

using test::Home;

constexpr char kConnected[] =
    "已连接 Orvel。请保存正在进行的任务，然后完全退出并重新打开 Codex。\n"
    "原聊天和权限设置已保留。模型用量计入 Orvel 账号。\n";
constexpr char kRestored[] = "已恢复原连接配置，并移除本工具保存的 Token。请自行重启 Codex。\n";
// One answer serves both exchanges: the model list ("data") and the catalog ("models").
constexpr char kGatewayBody[] =
    R"({"data":[{"id":"gpt-6.2-astra"},{"id":"o3"}],)"
    R"("models":[{"slug":"o3","display_name":"o3","extra":1.0},{"slug":"gpt-6.2-astra","display_name":"GPT-6.2 Astra"}]})";

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    gw = test::TestGateway::plain();
    ASSERT_NE(gw, nullptr) << "the test gateway is not running";
    gw->script({{"body", kGatewayBody}});
  }
  test::Outcome connect(const Home& h, const std::string& input) const {
    return test::runProcess(test::productExe(), {"--home", h.c.home, "--install-stdin"}, input);
  }
  test::Outcome restore(const Home& h) const {
    return test::runProcess(test::productExe(), {"--home", h.c.home, "--restore"});
  }
  test::TestGateway* gw = nullptr;
};

TEST_F(EndToEnd, ConnectThenRestoreGivesBackTheExactBytes) {
  Home h;
  const std::string original = "\xEF\xBB\xBF# mine\nmodel = \"o3\"  # keep\nprofile = \"work\"\n\n[profiles.work]\nx = 1\n";
  h.writeConfig(original);
  const test::Outcome c = connect(h, std::string(test::kToken) + "\r\n");
  EXPECT_EQ(c.exitCode, 0);
  EXPECT_EQ(c.out, kConnected);
  EXPECT_EQ(c.err, "");
  EXPECT_NE(h.readConfig(), original);
  EXPECT_NE(test::readAll(h.state("models.json")).find("gpt-6.2-astra"), std::string::npos);
  // Exactly the two exchanges, each with the token.
  EXPECT_EQ(gw->requests().size(), 2u);

  // The program copy is the running program, and run the way Codex runs it, prints the token.
  EXPECT_TRUE(test::readAll(h.state("orvel-auth-1.2.0.exe")) == test::readAll(test::hostPath(test::productExe())));
  const test::Outcome auth = test::runProcess(h.state("orvel-auth-1.2.0.exe"), {"--auth"});
  EXPECT_EQ(auth.exitCode, 0);
  EXPECT_TRUE(auth.out == test::kToken) << "--auth did not print the stored token";
  EXPECT_EQ(auth.err, "");

  const test::Outcome r = restore(h);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kRestored);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(h.readConfig(), original);
  EXPECT_FALSE(test::exists(h.state("token")));
  EXPECT_FALSE(test::exists(h.state("receipt.toml")));
}

TEST_F(EndToEnd, RefusedConnectsWriteNothingToTheHome) {
  const struct {
    const char* name;
    std::string config;
    std::string message;
  } cases[] = {
      {"missing profile", "profile = \"work\"\n", "原配置选择的 profile 不存在，未修改"},
      {"forced ChatGPT login", "forced_login_method = \"chatgpt\"\n",
       "原配置强制使用 ChatGPT 登录，请先由配置管理员确认网关接入"},
      {"already pinned", "[model_providers.orvel-connect]\nname = \"Orvel\"\n", "原配置已使用 orvel-connect 名称，未覆盖"},
      {"not TOML", "[[x]\n", "原 config.toml 无法解析，未修改；请先修复原配置"},
  };
  for (const auto& c : cases) {
    Home h;
    h.writeConfig(c.config);
    const test::Outcome o = connect(h, test::kToken);
    EXPECT_EQ(o.exitCode, 1) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err, "未完成：" + c.message + "\n") << c.name;
    EXPECT_EQ(h.readConfig(), c.config) << c.name;
    EXPECT_FALSE(test::exists(h.state("receipt.toml"))) << c.name;
    EXPECT_FALSE(test::exists(h.state("token"))) << c.name;
  }
}

TEST_F(EndToEnd, ASecondConnectIsRefused) {
  Home h;
  ASSERT_EQ(connect(h, test::kToken).exitCode, 0);
  const std::string config = h.readConfig();
  const test::Outcome again = connect(h, test::kToken);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "未完成：已经配置过 Orvel；更换 Token 或重新连接前，请先点“恢复原配置”\n");
  EXPECT_EQ(h.readConfig(), config);
}

TEST_F(EndToEnd, BadTokensNeverReachTheGateway) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"15 bytes", std::string(15, 'a')},
      {"4098 bytes", std::string(4098, 'a')},
      {"5000 bytes", std::string(5000, 'a')},
      {"inner space", "orvel-test token-5f2c9a7e41d0b8c3"},
      {"NUL", std::string("orvel-test\0token-5f2c9a7e41d0b8c3", 33)},
      {"empty", ""},
      {"only white space", " \t\r\n"},
  };
  for (const auto& c : cases) {
    Home h;
    gw->script({{"body", kGatewayBody}});
    const test::Outcome o = connect(h, c.input);
    EXPECT_EQ(o.exitCode, 1) << c.name;
    EXPECT_EQ(o.err, "未完成：请输入完整的 Orvel API Token（不能包含空格或换行）\n") << c.name;
    EXPECT_TRUE(gw->requests().empty()) << c.name;
    EXPECT_EQ(test::listDir(h.c.home), "") << c.name;
  }
}

TEST_F(EndToEnd, LockHeldByAnotherProcess) {
  Home h;
  h.writeConfig("model = \"o3\"\n");
  test::Background holder(*platform::getEnv("ORVEL_LOCK_HOLDER"), {h.c.home}, h.dir / "holder.out");
  ASSERT_TRUE(holder.waitForOutput("held\n"));
  const std::string busy = "未完成：另一个配置或监控操作正在运行，未修改\n";
  EXPECT_EQ(connect(h, test::kToken).err, busy);
  EXPECT_EQ(restore(h).err, busy);
  EXPECT_EQ(h.readConfig(), "model = \"o3\"\n");
}

TEST_F(EndToEnd, ArgumentsArriveAsUnicode) {
  // A home whose path is not ASCII, relative to the current directory: it reaches the file
  // system unchanged, made absolute first.
  test::TempDir t;
  const std::string relative = "用户 Ünïcode/.codex";
  const test::Outcome o = test::runProcess(test::productExe(), {"--home", relative, "--install-stdin"},
                                           std::string(test::kToken), {}, t.path());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  const std::string home = paths::join(t.path(), relative);
  EXPECT_TRUE(test::exists(paths::join(home, "config.toml")));
  auto config = config::parseToml(test::readAll(paths::join(home, "config.toml")));
  ASSERT_TRUE(config.ok());
  const toml::node* catalog = config->get("model_catalog_json");
  ASSERT_TRUE(catalog && catalog->is_string());
  EXPECT_EQ(catalog->as_string()->get(), paths::join(home, "orvel-connect/models.json"));
}

TEST_F(EndToEnd, RestoreWithoutAConnect) {
  Home h;
  const test::Outcome o = restore(h);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "未完成：没有本工具创建的恢复记录\n");
}

}  // namespace
}  // namespace orvel
