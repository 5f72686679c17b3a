// The model catalog: the checks and the rewrite on their own, then refreshCatalog and
// syncCatalog through the real HTTP client into a real state directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "config/codex.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "gateway/catalog.h"
#include "gateway/messages.h"
#include "platform/paths.h"
#include "support/doubles.h"
#include "support/temp_dir.h"
#include "test_gateway.h"

namespace orvel::gateway {
namespace {

// The messages these tests expect, as the user reads them.
constexpr char kCatalogAbnormalText[] = "模型目录同步失败：响应异常";
constexpr char kLockBusyText[] = "另一个配置或监控操作正在运行，未修改";
constexpr char kCatalogFormatText[] = "模型目录同步失败：格式异常";
constexpr char kCatalogRefusedText[] = "模型目录同步失败：网关拒绝请求，保留原目录";
constexpr char kCatalogModelInfoText[] = "模型目录同步失败：模型信息异常";
constexpr char kCatalogNoTargetText[] = "模型目录不包含 GPT-6.2-Astra，未修改配置";
constexpr char kCatalogConnectText[] = "模型目录同步失败：无法连接 Orvel";
constexpr char kCatalogTokenFormatText[] = "模型目录同步失败：Token 格式无效";

using nlohmann::json;
using test::kToken;
using test::TestGateway;

std::string fileOf(std::string_view body) {
  auto r = catalogFile(body, kToken);
  return r ? *r : "error: " + r.error().message();
}

TEST(CatalogFile, TargetSortedWithPriorityZeroOthersCompactedAsSent) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"models":[{"slug":"gpt-6.2-astra","display_name":"A"}]})",
       R"({"models":[{"display_name":"A","priority":0,"slug":"gpt-6.2-astra"}]})"},
      {R"( { "other" : 1 , "models" : [ { "slug" : "b" , "display_name" : "B" , "z" : [ 1 , 2 ] , "a" : { "k" : "v w" } } ,
           {"slug":"gpt-6.2-astra","priority":5,"display_name":"A","context_window":272000}] , "tail" : null } )",
       R"({"models":[{"slug":"b","display_name":"B","z":[1,2],"a":{"k":"v w"}},)"
       R"({"context_window":272000,"display_name":"A","priority":0,"slug":"gpt-6.2-astra"}]})"},
      // Number spellings, duplicate members and escapes survive outside the target.
      {R"({"models":[{"slug":"n","display_name":"N","x":1.0,"y":1e2,"z":12345678901234567890,"x":-0.5E-3,)"
       R"("s":"a\u0041\n\"\/"},{"slug":"gpt-6.2-astra","display_name":"A"}]})",
       R"({"models":[{"slug":"n","display_name":"N","x":1.0,"y":1e2,"z":12345678901234567890,"x":-0.5E-3,)"
       R"("s":"a\u0041\n\"\/"},{"display_name":"A","priority":0,"slug":"gpt-6.2-astra"}]})"},
      // In the target, a repeated member keeps its last value; values stay as written.
      {R"({"models":[{"slug":"gpt-6.2-astra","w":1.50,"display_name":"A","w":{"b" : 1e2},"priority":"high"}]})",
       R"({"models":[{"display_name":"A","priority":0,"slug":"gpt-6.2-astra","w":{"b":1e2}}]})"},
      // Names sort by their bytes: upper case before lower case, ASCII before other characters.
      {R"({"models":[{"slug":"gpt-6.2-astra","é":1,"Z":2,"display_name":"A","_":3,"a\u0000":4}]})",
       R"({"models":[{"Z":2,"_":3,"a\u0000":4,"display_name":"A","priority":0,"slug":"gpt-6.2-astra","é":1}]})"},
      // The last "models" counts.
      {R"({"models":[],"models":[{"slug":"gpt-6.2-astra","display_name":"A"}]})",
       R"({"models":[{"display_name":"A","priority":0,"slug":"gpt-6.2-astra"}]})"},
      // Escaped names and slugs are compared decoded.
      {R"({"models":[{"slug":"gpt-6.2-astr\u0061","display_name":"A","pri\u006frity":7}]})",
       R"({"models":[{"display_name":"A","priority":0,"slug":"gpt-6.2-astr\u0061"}]})"},
  };
  for (const auto& [body, file] : cases) EXPECT_EQ(fileOf(body), file) << body;
}

TEST(CatalogFile, RefusalsGiveTheirMessages) {
  const std::string format = std::string("error: ") + kCatalogFormatText;
  const std::string info = std::string("error: ") + kCatalogModelInfoText;
  const std::string target = R"({"slug":"gpt-6.2-astra","display_name":"A"})";
  const std::pair<std::string, std::string> cases[] = {
      {"", format},
      {"not json", format},
      {R"({"models":[)" + target + "]} trailing", format},
      {R"({"models":[)" + target + "]}{}", format},
      {R"({"models":[)" + target + "]", format},
      {"[" + target + "]", format},
      {"null", format},
      {"{}", format},
      {R"({"models":null})", format},
      {R"({"models":[]})", format},
      {R"({"models":{"a":1}})", format},
      {R"({"models":"x"})", format},
      {R"({"models":[)" + target + R"(],"bad":"\x"})", format},
      {R"({"models":[)" + target + ",\"lone\\ud800\"]}", format},
      {"{\"models\":[" + target + ",\"\xff\"]}", format},
      {R"({"models":[)" + target + R"(,{"slug":"b"}]})", info},
      {R"({"models":[)" + target + R"(,{"display_name":"B"}]})", info},
      {R"({"models":[)" + target + R"(,{"slug":"b","display_name":""}]})", info},
      {R"({"models":[)" + target + R"(,{"slug":"","display_name":"B"}]})", info},
      {R"({"models":[)" + target + R"(,{"slug":null,"display_name":"B"}]})", info},
      {R"({"models":[)" + target + R"(,{"slug":5,"display_name":"B"}]})", info},
      {R"({"models":[)" + target + R"(,{"slug":"b","display_name":["B"]}]})", info},
      {R"({"models":[)" + target + R"(,null]})", info},
      {R"({"models":[)" + target + R"(,"b"]})", info},
      {R"({"models":[{"slug":"b","display_name":"B"},{"slug":"b","display_name":"C"},)" + target + "]}", info},
      {R"({"models":[)" + target + "," + target + "]}", info},
      {R"({"models":[{"slug":"b","display_name":"B"},{"slug":"GPT-6.2-Astra","display_name":"C"}]})",
       std::string("error: ") + kCatalogNoTargetText},
  };
  for (const auto& [body, message] : cases) EXPECT_EQ(fileOf(body), message) << body;
}

TEST(CatalogFile, SizeLimitAndTokenEcho) {
  const std::string head = R"({"models":[{"slug":"gpt-6.2-astra","display_name":"A"}],"pad":")";
  const auto sized = [&](std::size_t total) { return head + std::string(total - head.size() - 2, 'x') + "\"}"; };
  EXPECT_EQ(fileOf(sized(4194304)), R"({"models":[{"display_name":"A","priority":0,"slug":"gpt-6.2-astra"}]})");
  EXPECT_EQ(fileOf(sized(4194305)), std::string("error: ") + kCatalogAbnormalText);
  const std::string echo = R"({"models":[{"slug":"gpt-6.2-astra","display_name":"A","note":"bad key )" +
                           std::string(kToken) + R"("}]})";
  // Compared without printing: a wrongly accepted echo would hold the token.
  EXPECT_TRUE(fileOf(echo) == std::string("error: ") + kCatalogAbnormalText);
}

// Compacting, sorting the target's members and decoding their names can bring the token together
// in the file although the body never holds it as sent: such a file is refused too.
TEST(CatalogFile, ATokenThatOnlyTheFileWouldHoldIsRefused) {
  const struct {
    const char* name;
    std::string token;
    std::string body;
  } cases[] = {
      {"a target member's name escaped", kToken,
       R"({"models":[{"slug":"gpt-6.2-astra","display_name":"A","\u006frvel-test-token-5f2c9a7e41d0b8c3":1}]})"},
      {"white space taken out", "1,2,3,4,5,6,7,8,9",
       R"({"models":[{"slug":"gpt-6.2-astra","display_name":"A","x":[1, 2, 3, 4, 5, 6, 7, 8, 9]}]})"},
      {"members sorted", R"("display_name":"A","priority":0)",
       R"({"models":[{"slug":"gpt-6.2-astra","priority":7,"display_name":"A"}]})"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.body.find(c.token), std::string::npos) << c.name;
    // With another token the body gives a catalog: the token alone decides.
    const auto other = catalogFile(c.body, std::string(16, 'z'));
    ASSERT_TRUE(other.ok()) << c.name;
    ASSERT_NE(other->find(c.token), std::string::npos) << c.name;
    const auto r = catalogFile(c.body, c.token);
    // Compared without printing: a wrongly accepted file holds the token.
    EXPECT_TRUE(!r.ok() && r.error().message() == kCatalogAbnormalText) << c.name;
  }
}

// A Codex home with a state directory that already holds a catalog.
class RefreshCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    gw = TestGateway::plain();
    ASSERT_NE(gw, nullptr) << "run through test_gateway.py --run";
    c.home = dir.path();
    c.stateDir = paths::join(c.home, kStateDirName);
    test::makeDir(c.stateDir);
    catalog = paths::join(c.stateDir, codex::kCatalogFile);
    test::writeAll(catalog, kPrevious);
  }
  Status refresh(const json& answer, const std::string& token = kToken) {
    gw->script(answer);
    return refreshCatalog(test::TestContext().ctx, c, token, gw->client());
  }
  static constexpr char kPrevious[] = R"({"models":[{"slug":"previous"}]})";
  static constexpr char kGood[] = R"({"models":[{"slug":"b","display_name":"B"},{"slug":"gpt-6.2-astra","display_name":"A"}]})";
  static constexpr char kGoodFile[] =
      R"({"models":[{"slug":"b","display_name":"B"},{"display_name":"A","priority":0,"slug":"gpt-6.2-astra"}]})";
  test::TempDir dir;
  CodexHome c;
  std::string catalog;
  TestGateway* gw = nullptr;
};

TEST_F(RefreshCatalog, StoresTheCheckedCatalogAfterOneGet) {
  const Status s = refresh({{"body", kGood}});
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(test::readAll(catalog), kGoodFile);
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(catalog).permissions(), std::filesystem::perms(0600));
#endif
  const auto requests = gw->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["target"], "/v1/models?client_version=0.169.1");
  EXPECT_TRUE(test::header(requests[0], "Authorization") ==
              test::recordedAuthorization(std::string("Bearer ") + kToken));
  EXPECT_FALSE(test::header(requests[0], "Content-Type"));
  EXPECT_EQ(test::listDir(c.stateDir).find(files::kTempPrefix), std::string::npos);  // no temporary file left
}

TEST_F(RefreshCatalog, ExactSizeLimitPassesOverTheWire) {
  const std::string head = R"({"models":[{"slug":"gpt-6.2-astra","display_name":"A"}],"pad":")";
  gw->bodyFile("catalog.json", head + std::string(4194304 - head.size() - 2, 'x') + "\"}");
  const Status s = refresh({{"bodyFile", "catalog.json"}});
  EXPECT_TRUE(s) << s.error().message();
  EXPECT_EQ(test::readAll(catalog), R"({"models":[{"display_name":"A","priority":0,"slug":"gpt-6.2-astra"}]})");
}

TEST_F(RefreshCatalog, EveryFailureLeavesTheStoredCatalog) {
  const std::string head = R"({"models":[{"slug":"gpt-6.2-astra","display_name":"A"}],"pad":")";
  gw->bodyFile("over.json", head + std::string(4194305 - head.size() - 2, 'x') + "\"}");
  struct Case {
    const char* name;
    json answer;
    std::string message;
  };
  const Case cases[] = {
      {"401", {{"status", 401}, {"body", kGood}}, kCatalogRefusedText},
      {"403", {{"status", 403}}, kCatalogRefusedText},
      {"429", {{"status", 429}}, kCatalogRefusedText},
      {"redirect", {{"status", 302}, {"headers", {{"Location", "/v1/models"}}}, {"body", kGood}}, kCatalogRefusedText},
      {"one byte over", {{"bodyFile", "over.json"}}, kCatalogAbnormalText},
      {"token echoed", {{"echoToken", true}, {"body", R"({"models":[],"error":"bad key {token}"})"}}, kCatalogAbnormalText},
      {"closed mid-body", {{"body", kGood}, {"length", 5000}}, kCatalogAbnormalText},
      {"empty 200", {{"body", ""}}, kCatalogFormatText},
      {"not JSON", {{"body", "<html>"}}, kCatalogFormatText},
      {"trailing text", {{"body", std::string(kGood) + "x"}}, kCatalogFormatText},
      {"models null", {{"body", R"({"models":null})"}}, kCatalogFormatText},
      {"no slug", {{"body", R"({"models":[{"display_name":"B"}]})"}}, kCatalogModelInfoText},
      {"two targets",
       {{"body", R"({"models":[{"slug":"gpt-6.2-astra","display_name":"A"},{"slug":"gpt-6.2-astra","display_name":"A"}]})"}},
       kCatalogModelInfoText},
      {"no target", {{"body", R"({"models":[{"slug":"b","display_name":"B"}]})"}}, kCatalogNoTargetText},
  };
  for (const auto& k : cases) {
    const Status s = refresh(k.answer);
    EXPECT_EQ(s ? std::string("(stored)") : s.error().message(), k.message) << k.name;
    EXPECT_EQ(gw->requests().size(), 1u) << k.name;
    // Compared without printing: a catalog written from an echo would hold the token.
    EXPECT_TRUE(test::readAll(catalog) == kPrevious) << k.name;
  }
}

TEST_F(RefreshCatalog, AnEchoedTokenReachesNoFile) {
  const Status s = refresh({{"echoToken", true},
                            {"body", R"({"models":[{"slug":"gpt-6.2-astra","display_name":"{token}"}]})"}});
  EXPECT_EQ(s ? std::string() : s.error().message(), kCatalogAbnormalText);
  std::istringstream names(test::listDir(c.stateDir));
  for (std::string name; names >> name;) {
    EXPECT_TRUE(test::readAll(paths::join(c.stateDir, name)).find(kToken) == std::string::npos) << name;
  }
  EXPECT_TRUE(gw->controlFilesFreeOf(kToken));
}

TEST_F(RefreshCatalog, NoRequestForABadTokenAndNoResponseMessage) {
  Status s = refresh({{"body", kGood}}, "short");
  EXPECT_EQ(s ? std::string() : s.error().message(), kCatalogTokenFormatText);
  EXPECT_TRUE(gw->requests().empty());

  gw->script({{"silent", true}});
  s = refreshCatalog(test::TestContext().ctx, c, kToken, gw->client(800));
  EXPECT_EQ(s ? std::string() : s.error().message(), kCatalogConnectText);
  EXPECT_EQ(test::readAll(catalog), kPrevious);
}

TEST_F(RefreshCatalog, SyncTakesTheLockAndRefusesWhileItIsHeld) {
  gw->script({{"body", kGood}});
  {
    auto held = files::lock(c, platform::systemDisk());
    ASSERT_TRUE(held);
    const Status s = syncCatalog(test::TestContext().ctx, c, kToken, gw->client());
    EXPECT_EQ(s ? std::string() : s.error().message(), kLockBusyText);
    EXPECT_TRUE(gw->requests().empty());
    EXPECT_EQ(test::readAll(catalog), kPrevious);
  }
  const Status s = syncCatalog(test::TestContext().ctx, c, kToken, gw->client());
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(test::readAll(catalog), kGoodFile);
  // The lock was released: it can be taken again.
  EXPECT_TRUE(files::lock(c, platform::systemDisk()));
}

TEST_F(RefreshCatalog, OverTrustedTlsOnly) {
  TestGateway* tls = TestGateway::secure();
  if (!tls) GTEST_SKIP() << "HTTPS runs in the native build";
  tls->script({{"body", kGood}});
  Status s = refreshCatalog(test::TestContext().ctx, c, kToken, tls->client(3000));
  EXPECT_EQ(s ? std::string() : s.error().message(), kCatalogConnectText);
  EXPECT_EQ(test::readAll(catalog), kPrevious);
  s = refreshCatalog(test::TestContext().ctx, c, kToken, tls->client(3000, TestGateway::caFile()));
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(test::readAll(catalog), kGoodFile);
}

}  // namespace
}  // namespace orvel::gateway
