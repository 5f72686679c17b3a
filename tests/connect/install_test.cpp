#include <gtest/gtest.h>

#include "config/toml_text.h"
#include "config/key_path.h"
#include "config/value.h"
#include "connect/connect.h"
#include "connect/connect_fixture.h"
#include "connect/messages.h"
#include "connect/receipt.h"
#include "core/build_config.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace orvel::connect {
namespace {

// The messages these tests expect, as the user reads them.
constexpr char kNotPlainFileText[] = "目标不是普通文件，未修改";
constexpr char kLockBusyText[] = "另一个配置或监控操作正在运行，未修改";
constexpr char kHomeNotDirectoryText[] = "配置目录不是普通目录，未修改";
constexpr char kProviderTakenText[] = "原配置已使用 orvel-connect 名称，未覆盖";
constexpr char kProfileMissingText[] = "原配置选择的 profile 不存在，未修改";
constexpr char kChangedDuringConnectText[] = "配置在操作期间发生变化，已停止；请恢复后再试";
constexpr char kAlreadyConnectedText[] = "已经配置过 Orvel；更换 Token 或重新连接前，请先点“恢复原配置”";
constexpr char kForcedChatGptText[] = "原配置强制使用 ChatGPT 登录，请先由配置管理员确认网关接入";

using test::Home;
using test::kTestToken;

std::string str(const config::Table& t, const config::KeyPath& path) {
  const config::Lookup l = config::valueAtPath(t, path);
  return l.value && l.value->is_string() ? l.value->as_string()->get() : "<absent>";
}

Receipt storedReceipt(const Home& h) {
  auto r = readReceipt(test::readAll(h.state("receipt.toml")));
  if (!r) throw std::runtime_error("receipt unreadable");
  return std::move(*r);
}

TEST(Install, IntoAHomeWithoutConfig) {
  Home h;
  ASSERT_TRUE(install(h.ctx(), h.c, kTestToken, h.exe).ok());

  const config::Table t = h.parse(h.config());
  EXPECT_EQ(str(t, {"model_provider"}), "orvel-connect");
  EXPECT_EQ(str(t, {"model"}), "gpt-6.2-astra");
  EXPECT_EQ(str(t, {"model_catalog_json"}), h.state("models.json"));
  EXPECT_EQ(str(t, {"service_tier"}), "default");
  EXPECT_EQ(str(t, {"model_reasoning_effort"}), "high");
  const config::KeyPath entry{"model_providers", "orvel-connect"};
  EXPECT_EQ(str(t, {"model_providers", "orvel-connect", "name"}), "Orvel");
  EXPECT_EQ(str(t, {"model_providers", "orvel-connect", "base_url"}), std::string(build::kGatewayOrigin) + "/v1");
  EXPECT_EQ(str(t, {"model_providers", "orvel-connect", "wire_api"}), "responses");
  EXPECT_EQ(str(t, {"model_providers", "orvel-connect", "auth", "command"}), h.state("orvel-auth-1.2.0.exe"));
  const std::string auth = *config::writeEntry("auth", config::valueAtPath(t, {"model_providers", "orvel-connect", "auth"}).value);
  EXPECT_NE(auth.find("args = [\"--auth\"]"), std::string::npos) << auth;
  EXPECT_NE(auth.find("timeout_ms = 5000"), std::string::npos) << auth;
  EXPECT_NE(auth.find("refresh_interval_ms = 300000"), std::string::npos) << auth;
  const config::Lookup ws = config::valueAtPath(t, {"model_providers", "orvel-connect", "supports_websockets"});
  ASSERT_TRUE(ws.value && ws.value->is_boolean());
  EXPECT_FALSE(ws.value->as_boolean()->get());

  // What restore needs is all there.
  EXPECT_EQ(test::listDir(h.c.stateDir),
            "config.after.toml config.before.toml operation.lock orvel-auth-1.2.0.exe receipt.toml token");
  EXPECT_EQ(test::readAll(h.state("config.before.toml")), "");
  EXPECT_EQ(test::readAll(h.state("config.after.toml")), h.readConfig());
  EXPECT_EQ(test::readAll(h.state("orvel-auth-1.2.0.exe")), test::readAll(h.exe));
  auto token = platform::unseal(test::readAll(h.state("token")));
  ASSERT_TRUE(token.ok());
  EXPECT_TRUE(*token == kTestToken);

  const Receipt r = storedReceipt(h);
  EXPECT_FALSE(r.ConfigExisted);
  ASSERT_EQ(r.Changes.size(), 6u);
  for (const auto& ch : r.Changes) {
    EXPECT_FALSE(ch.Existed);
    EXPECT_TRUE(ch.Before.absent());
  }
  EXPECT_EQ(r.Changes.back().Path, entry);
}

TEST(Install, SelectedProfileGetsTheFiveKeysToo) {
  Home h;
  h.writeConfig("profile = \"work\"\nmodel = \"o3\"\n[profiles.work]\nmodel = \"gpt-4\"\n[profiles.home]\nx = 1\n");
  ASSERT_TRUE(install(h.ctx(), h.c, kTestToken, h.exe).ok());
  const config::Table t = h.parse(h.config());
  EXPECT_EQ(str(t, {"profiles", "work", "model"}), "gpt-6.2-astra");
  EXPECT_EQ(str(t, {"profiles", "work", "model_provider"}), "orvel-connect");
  EXPECT_EQ(str(t, {"profiles", "work", "model_catalog_json"}), h.state("models.json"));
  EXPECT_FALSE(config::valueAtPath(t, {"profiles", "home", "model"}).exists);

  const Receipt r = storedReceipt(h);
  EXPECT_TRUE(r.ConfigExisted);
  ASSERT_EQ(r.Changes.size(), 11u);
  EXPECT_EQ(r.Changes[1].Path, (config::KeyPath{"model"}));
  EXPECT_TRUE(r.Changes[1].Existed);
  EXPECT_EQ(str(h.parse(h.state("config.before.toml")), {"model"}), "o3");
  EXPECT_EQ(r.Changes[6].Path, (config::KeyPath{"profiles", "work", "model"}));
  EXPECT_TRUE(r.Changes[6].Existed);
  EXPECT_EQ(r.Changes[10].Path, (config::KeyPath{"model_providers", "orvel-connect"}));
}

TEST(Install, RefusalsChangeNothing) {
  const struct {
    const char* name;
    std::string config;
    std::string message;
  } cases[] = {
      {"missing profile", "profile = \"work\"\n[profiles.other]\nx = 1\n", kProfileMissingText},
      {"profiles not a table", "profile = \"work\"\nprofiles = 3\n", kProfileMissingText},
      {"forced ChatGPT login", "forced_login_method = \"chatgpt\"\n", kForcedChatGptText},
      {"already pinned", "[model_providers.orvel-connect]\nname = \"x\"\n", kProviderTakenText},
      {"provider id taken by any value", "model_providers = { orvel-connect = 1 }\n", kProviderTakenText},
      {"not TOML", "model = \n", "原 config.toml 无法解析，未修改；请先修复原配置"},
  };
  for (const auto& c : cases) {
    Home h;
    h.writeConfig(c.config);
    Status s = install(h.ctx(), h.c, kTestToken, h.exe);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error().message(), c.message) << c.name;
    EXPECT_EQ(h.readConfig(), c.config) << c.name;
    EXPECT_EQ(test::listDir(h.c.stateDir), "operation.lock") << c.name;
  }
}

TEST(Install, OtherLoginMethodsAndProfileValuesAreConnected) {
  for (const std::string& config : {std::string("forced_login_method = \"ChatGPT\"\n"),
                                    std::string("forced_login_method = \"api\"\n"), std::string("profile = \"\"\n"),
                                    std::string("profile = 7\n")}) {
    Home h;
    h.writeConfig(config);
    Status s = install(h.ctx(), h.c, kTestToken, h.exe);
    EXPECT_TRUE(s.ok()) << config << (s.ok() ? "" : s.error().message());
  }
}

TEST(Install, ASecondConnectIsRefusedAndChangesNothing) {
  Home h;
  ASSERT_TRUE(install(h.ctx(), h.c, kTestToken, h.exe).ok());
  const std::string config = h.readConfig();
  const std::string receiptBytes = test::readAll(h.state("receipt.toml"));
  const std::string tokenBytes = test::readAll(h.state("token"));
  Status again = install(h.ctx(), h.c, kTestToken + "x", h.exe);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), kAlreadyConnectedText);
  EXPECT_EQ(h.readConfig(), config);
  EXPECT_EQ(test::readAll(h.state("receipt.toml")), receiptBytes);
  EXPECT_EQ(test::readAll(h.state("token")), tokenBytes);
}

TEST(Install, AnEditDuringTheOperationStopsIt) {
  Home h;
  h.writeConfig("model = \"o3\"\n");
  // The first read is the connect's own; the second is the check just before writing.
  test::EditingDisk disk(h.config(), 2, "model = \"edited by another program\"\n");
  Status s = install(test::TestContext(disk).ctx, h.c, kTestToken, h.exe);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), kChangedDuringConnectText);
  EXPECT_EQ(h.readConfig(), "model = \"edited by another program\"\n");
  EXPECT_TRUE(test::exists(h.state("receipt.toml")));
  EXPECT_TRUE(test::exists(h.state("token")));
}

TEST(Install, AFileCreatedDuringTheOperationStopsIt) {
  Home h;
  test::EditingDisk disk(h.config(), 2, "new = true\n");
  Status s = install(test::TestContext(disk).ctx, h.c, kTestToken, h.exe);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), kChangedDuringConnectText);
  EXPECT_EQ(h.readConfig(), "new = true\n");
}

TEST(Install, ByteOrderMarkKeptInTheBackupOnly) {
  Home h;
  const std::string original = "\xEF\xBB\xBF# my settings\nmodel = \"o3\"  # pinned by me\n";
  h.writeConfig(original);
  ASSERT_TRUE(install(h.ctx(), h.c, kTestToken, h.exe).ok());
  EXPECT_EQ(test::readAll(h.state("config.before.toml")), original);
  EXPECT_NE(h.readConfig().rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_EQ(h.readConfig(), test::readAll(h.state("config.after.toml")));
}

TEST(Install, BadHomesAndFiles) {
  {
    Home h;
    test::makeDir(h.config());
    EXPECT_EQ(install(h.ctx(), h.c, kTestToken, h.exe).error().message(), h.config() + "：" + kNotPlainFileText);
  }
  {
    Home h;
    h.writeConfig(std::string(4194305, '#'));
    EXPECT_EQ(install(h.ctx(), h.c, kTestToken, h.exe).error().message(), "配置文件过大，未修改");
    EXPECT_FALSE(test::exists(h.state("receipt.toml")));
  }
  {
    Home h;
    test::TempDir t;
    test::writeAll(t / "home", "a file");
    const CodexHome fileHome{t / "home", paths::join(t / "home", "orvel-connect")};
    EXPECT_EQ(install(h.ctx(), fileHome, kTestToken, h.exe).error().message(), kHomeNotDirectoryText);
    EXPECT_EQ(test::readAll(t / "home"), "a file");
  }
  {
    Home h;
    auto held = files::lock(h.c, platform::systemDisk());
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(install(h.ctx(), h.c, kTestToken, h.exe).error().message(), kLockBusyText);
    EXPECT_EQ(restore(h.ctx(), h.c).error().message(), kLockBusyText);
    EXPECT_FALSE(test::exists(h.config()));
  }
}

}  // namespace
}  // namespace orvel::connect
