#include <gtest/gtest.h>

#include "config/toml_text.h"
#include "config/key_path.h"
#include "config/value.h"
#include "connect/connect.h"
#include "connect/connect_fixture.h"
#include "connect/messages.h"

namespace orvel::connect {
namespace {

// The messages these tests expect, as the user reads them.
constexpr char kAlreadyConnectedText[] = "已经配置过 Orvel；更换 Token 或重新连接前，请先点“恢复原配置”";
constexpr char kRestoreConflictText[] = "Orvel 连接配置已被其他程序修改，未覆盖；原配置备份位于 orvel-connect/config.before.toml";
constexpr char kReceiptDamagedText[] = "恢复记录损坏，未修改";
constexpr char kNoReceiptText[] = "没有本工具创建的恢复记录";
constexpr char kChangedDuringRestoreText[] = "配置在恢复期间发生变化，未覆盖";

using test::Home;
using test::kTestToken;

const std::string kOriginal =
    "\xEF\xBB\xBF# Codex settings\n"
    "model = \"o3\"            # my favourite\n"
    "approval_policy = \"on-request\"\n\n"
    "[projects.'C:\\work']\ntrust_level = \"trusted\"\n";

void connected(const Home& h, const std::string& config) {
  if (!config.empty()) h.writeConfig(config);
  Status s = install(h.ctx(), h.c, kTestToken, h.exe);
  ASSERT_TRUE(s.ok()) << s.error().message();
}

std::string model(const Home& h) {
  const config::Table t = h.parse(h.config());
  const config::Lookup l = config::valueAtPath(t, {"model"});
  return l.value ? l.value->as_string()->get() : "<absent>";
}

TEST(Restore, RightAfterConnectGivesBackTheExactBytes) {
  Home h;
  connected(h, kOriginal);
  ASSERT_TRUE(restore(h.ctx(), h.c).ok());
  EXPECT_EQ(h.readConfig(), kOriginal);
  EXPECT_EQ(test::listDir(h.c.stateDir),
            "config.after.toml config.before.toml operation.lock orvel-auth-1.2.0.exe");
  // Not connected any more: a new connect is accepted.
  EXPECT_TRUE(install(h.ctx(), h.c, kTestToken, h.exe).ok());
}

TEST(Restore, ConnectIntoAMissingFileThenRestoreLeavesAnEmptyFile) {
  Home h;
  connected(h, "");
  ASSERT_TRUE(restore(h.ctx(), h.c).ok());
  EXPECT_TRUE(test::exists(h.config()));
  EXPECT_EQ(h.readConfig(), "");
}

TEST(Restore, KeepsOtherEditsAndPutsBackOnlyTheConnectsValues) {
  Home h;
  connected(h, kOriginal);
  std::string edited = "sandbox_mode = \"workspace-write\"\n" + h.readConfig();
  h.writeConfig(edited);
  ASSERT_TRUE(restore(h.ctx(), h.c).ok());
  const config::Table t = h.parse(h.config());
  EXPECT_EQ(model(h), "o3");
  EXPECT_TRUE(config::valueAtPath(t, {"sandbox_mode"}).exists);
  EXPECT_TRUE(config::valueAtPath(t, {"approval_policy"}).exists);
  for (const char* key : {"model_provider", "model_catalog_json", "service_tier", "model_reasoning_effort",
                          "model_providers"}) {
    EXPECT_FALSE(config::valueAtPath(t, {key}).exists) << key;
  }
}

TEST(Restore, ValueChangedByAnotherProgramIsAConflict) {
  Home h;
  connected(h, kOriginal);
  std::string config = h.readConfig();
  config.replace(config.find("gpt-6.2-astra"), 13, "gpt-5");
  h.writeConfig(config);
  Status s = restore(h.ctx(), h.c);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), kRestoreConflictText);
  EXPECT_EQ(h.readConfig(), config);
  EXPECT_TRUE(test::exists(h.state("receipt.toml")));
  EXPECT_TRUE(test::exists(h.state("token")));
}

TEST(Restore, RemovedOrEarlierValuesAreNoConflict) {
  Home h;
  connected(h, kOriginal);
  // The provider entry deleted and model set back to its value from before: both fine.
  config::Table copy = h.parse(h.config());
  copy.erase("model_providers");
  copy.insert_or_assign("model", "o3");
  h.writeConfig(*config::writeToml(copy));
  Status s = restore(h.ctx(), h.c);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(model(h), "o3");
}

TEST(Restore, ConfigDeletedSinceConnect) {
  Home h;
  connected(h, "model = \"o3\"\n");
  (void)platform::systemDisk().removeFile(h.config());
  ASSERT_TRUE(restore(h.ctx(), h.c).ok());
  // The earlier values of the keys the connect changed, nothing else.
  EXPECT_EQ(h.readConfig(), "model = \"o3\"\n");
}

TEST(Restore, FailuresChangeNothing) {
  {
    Home h;
    Status s = restore(h.ctx(), h.c);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), kNoReceiptText);
  }
  {
    Home h;
    connected(h, kOriginal);
    const std::string config = h.readConfig();
    test::writeAll(h.state("receipt.toml"), "Changes = [ broken");
    EXPECT_EQ(restore(h.ctx(), h.c).error().message(), kReceiptDamagedText);
    EXPECT_EQ(h.readConfig(), config);
    EXPECT_EQ(install(h.ctx(), h.c, kTestToken, h.exe).error().message(), kAlreadyConnectedText);
  }
  {
    Home h;
    connected(h, kOriginal);
    const std::string config = h.readConfig();
    (void)platform::systemDisk().removeFile(h.state("config.after.toml"));
    Status s = restore(h.ctx(), h.c);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().notFound()) << s.error().message();
    EXPECT_EQ(h.readConfig(), config);
    EXPECT_TRUE(test::exists(h.state("receipt.toml")));
  }
}

TEST(Restore, AnEditDuringTheRestoreStopsIt) {
  Home h;
  connected(h, kOriginal);
  // Reads of config.toml: the restore's own, then the check just before writing.
  test::EditingDisk disk(h.config(), 2, "model = \"mine\"\n");
  Status s = restore(test::TestContext(disk).ctx, h.c);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), kChangedDuringRestoreText);
  EXPECT_EQ(h.readConfig(), "model = \"mine\"\n");
  EXPECT_TRUE(test::exists(h.state("receipt.toml")));
}

}  // namespace
}  // namespace orvel::connect
