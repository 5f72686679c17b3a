// Key verification through the real HTTP client against the test gateway.
#include <gtest/gtest.h>

#include <algorithm>

#include "gateway/verify_key.h"
#include "platform/http.h"
#include "support/verify_key_messages.h"
#include "test_gateway.h"

namespace orvel::gateway {
namespace {

// The messages these tests expect, as the user reads them.
constexpr char kKeyRejectedText[] = "Token 无效或没有访问权限，请使用本站 OpenAI 分组的 Token";
constexpr char kKeyRateLimitedText[] = "Key 校验接口返回 429，请停止重试并稍后检查额度或联系管理员；不能仅凭 429 判断 Key 分组错误。未保存配置";
constexpr char kKeyFormatText[] = "请输入完整的 Orvel API Token（不能包含空格或换行）";

using nlohmann::json;
using test::kKeyListMalformedText;
using test::kMismatchGlm;
using test::kMismatchGrok;
using test::kMismatchPlain;
using test::kToken;
using test::TestGateway;

std::string messageOf(const Status& s) { return s ? std::string("(accepted)") : s.error().message(); }

class VerifyKey : public ::testing::Test {
 protected:
  void SetUp() override {
    gw = TestGateway::plain();
    ASSERT_NE(gw, nullptr) << "run through test_gateway.py --run";
  }
  Status verify(const json& answer, const std::string& token = kToken) {
    gw->script(answer);
    return verifyKey(token, gw->client());
  }
  TestGateway* gw = nullptr;
};

TEST_F(VerifyKey, SendsOneGetWithTheBearerTokenAndNothingOfItsOwn) {
  EXPECT_TRUE(verify({{"body", R"({"data":[{"id":"gpt-6.2-astra"}]})"}}));
  const auto requests = gw->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["target"], "/v1/models");
  EXPECT_TRUE(test::header(requests[0], "Authorization") ==
              test::recordedAuthorization(std::string("Bearer ") + kToken));
  EXPECT_FALSE(test::header(requests[0], "Content-Type"));
}

TEST_F(VerifyKey, TokenFormatIsCheckedBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::string token;
    bool valid;
  };
  const Case cases[] = {
      {"15 bytes", std::string(15, 'a'), false},
      {"4097 bytes", std::string(4097, 'a'), false},
      {"trailing line feed", std::string(20, 'a') + "\n", false},
      {"space inside", std::string(10, 'a') + " " + std::string(10, 'a'), false},
      {"NUL inside", std::string(10, 'a') + std::string(1, '\0') + std::string(10, 'a'), false},
      {"16 bytes", std::string(16, 'a'), true},
      {"4096 bytes", std::string(4096, 'a'), true},
  };
  for (const auto& c : cases) {
    const Status s = verify({{"body", R"({"data":[{"id":"gpt-6.2-astra"}]})"}}, c.token);
    if (c.valid) {
      EXPECT_TRUE(s) << c.name << ": " << messageOf(s);
      ASSERT_EQ(gw->requests().size(), 1u) << c.name;
      EXPECT_TRUE(test::header(gw->requests()[0], "Authorization") == test::recordedAuthorization("Bearer " + c.token))
          << c.name;
    } else {
      EXPECT_EQ(messageOf(s), kKeyFormatText) << c.name;
      EXPECT_TRUE(gw->requests().empty()) << c.name;
    }
  }
}

// Every byte the token rule allows reaches the gateway unchanged, or nothing is sent: a token that
// arrived altered would be rejected as if it were wrong. The gateway records the received value's
// SHA-256 only.
TEST_F(VerifyKey, TokenBytesReachTheGatewayUnchangedOrNotAtAll) {
  const struct {
    const char* name;
    std::string token;
  } cases[] = {
      {"ASCII", kToken},
      {"six Chinese characters", "令牌令牌令牌"},
      {"a lone 0x80 byte", "orvel-test-\x80-token-5f2c9a7e"},
      {"Latin-1 bytes", "orvel-test-\xE9\xFF-token-5f2c9a7e"},
  };
#ifndef _WIN32
  EXPECT_TRUE(platform::httpSendsAnyHeaderByte()) << "libcurl sends header bytes as given";
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ascii = std::all_of(c.token.begin(), c.token.end(), [](char b) { return (b & 0x80) == 0; });
    const Status s = verify({{"body", R"({"data":[{"id":"gpt-6.2-astra"}]})"}}, c.token);
    if (ascii || platform::httpSendsAnyHeaderByte()) {
      EXPECT_TRUE(s) << messageOf(s);
      const auto requests = gw->requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_TRUE(test::header(requests[0], "Authorization") == test::recordedAuthorization("Bearer " + c.token));
    } else {
      // WinHTTP without narrow header strings (Wine 8, Windows before build 20348): what is wrong
      // is the token, said before any connection.
      EXPECT_EQ(messageOf(s),
                "Token 含有本机 Windows 无法原样发送的字符（只能发送英文字母、数字和符号），未保存配置；"
                "请检查 Token 是否完整正确");
      EXPECT_TRUE(gw->requests().empty());
    }
  }
}

TEST_F(VerifyKey, StatusCodesGiveTheirMessages) {
  const std::pair<int, std::string> cases[] = {
      {401, kKeyRejectedText},
      {403, kKeyRejectedText},
      {429, kKeyRateLimitedText},
      {402, "网关检查失败（HTTP 402），未保存配置"},
      {500, "网关检查失败（HTTP 500），未保存配置"},
      {204, "网关检查失败（HTTP 204），未保存配置"},
      {302, "网关检查失败（HTTP 302），未保存配置"},
      {307, "网关检查失败（HTTP 307），未保存配置"},
  };
  for (const auto& [status, message] : cases) {
    // The body would be accepted; only a 200 reads it. A redirect is the final answer.
    const json answer = {{"status", status},
                         {"headers", {{"Location", gw->origin() + "/v1/models"}}},
                         {"body", R"({"data":[{"id":"gpt-6.2-astra"}]})"}};
    EXPECT_EQ(messageOf(verify(answer)), message) << status;
    EXPECT_EQ(gw->requests().size(), 1u) << status;
  }
}

TEST_F(VerifyKey, ModelListsAreJudgedByTheirIds) {
  const std::pair<const char*, std::string> cases[] = {
      {R"({"data":[{"id":"gpt-6.2-astra"}]})", ""},
      {R"({"data":[{"id":"glm-4"},{"id":"x"},{"id":"gpt-6.2-astra"}],"object":"list"})", ""},
      {R"({"data":[{"id":"gpt-\u0036.2-astra"}]})", ""},
      {R"({"data":[]})", kMismatchPlain},
      {R"({})", kMismatchPlain},
      {R"({"data":null})", kMismatchPlain},
      {R"({"data":[{},{"name":"gpt-6.2-astra"}]})", kMismatchPlain},
      {R"({"data":[null]})", kKeyListMalformedText},
      {R"({"data":[null,{"id":"gpt-6.2-astra"}]})", kKeyListMalformedText},
      {R"({"data":[{"id":null}]})", kKeyListMalformedText},
      {R"({"data":[{"id":"gpt-6.2-astra","id":null}]})", kKeyListMalformedText},
      {R"({"data":[{"id":null},{"id":"gpt-6.2-astra"}]})", kKeyListMalformedText},
      {R"({"data":[{"id":"glm-4"},{"id":"grok-2"}]})", kMismatchGrok},
      {R"({"data":[{"id":"grok-2"},{"id":"glm-4"}]})", kMismatchGrok},
      {R"({"data":[{"id":"glm-4"}]})", kMismatchGlm},
      {R"({"data":[{"id":"GLM-4"}]})", kMismatchPlain},
      {R"({"data":[{"id":"Grok-2"},{"id":"glm-4"}]})", kMismatchGlm},
      {R"({"data":[{"id":"GPT-6.2-Astra"}]})", kMismatchPlain},
      {R"({"data":[{"id":"gpt-6.2-astra "}]})", kMismatchPlain},
      {R"({"data":[{"id":"gpt-6.2-astra"}]} and then some text)", ""},
      {R"({"data":[{"id":"gpt-6.2-astra"}]}{"data":[]})", ""},
      {"", kKeyListMalformedText},
      {"not json", kKeyListMalformedText},
      {R"({"data":[{"id":"gpt-6.2-astra"}])", kKeyListMalformedText},
      {R"([{"id":"gpt-6.2-astra"}])", kKeyListMalformedText},
      {"null", kKeyListMalformedText},
      {R"({"data":{"id":"gpt-6.2-astra"}})", kKeyListMalformedText},
      {R"({"data":"gpt-6.2-astra"})", kKeyListMalformedText},
      {R"({"data":[5]})", kKeyListMalformedText},
      {R"({"data":[{"id":5}]})", kKeyListMalformedText},
      {R"({"data":[{"id":"gpt-6.2-astra",}]})", kKeyListMalformedText},
  };
  for (const auto& [body, message] : cases) {
    const Status s = verify({{"body", body}});
    EXPECT_EQ(s ? std::string() : s.error().message(), message) << body;
  }
}

TEST_F(VerifyKey, BodyCapOfOneMebibyte) {
  const std::string head = R"({"data":[{"id":"gpt-6.2-astra"}],"pad":")";
  const auto sized = [&](std::size_t total) { return head + std::string(total - head.size() - 2, 'x') + "\"}"; };
  gw->bodyFile("list.json", sized(1048576));
  EXPECT_TRUE(verify({{"bodyFile", "list.json"}}));
  gw->bodyFile("list.json", sized(1048577));
  EXPECT_EQ(messageOf(verify({{"bodyFile", "list.json"}})), kKeyListMalformedText);
  // Text after a complete first value does not count against the cap.
  gw->bodyFile("list.json", R"({"data":[{"id":"gpt-6.2-astra"}]})" + std::string(2000000, ' ') + "x");
  EXPECT_TRUE(verify({{"bodyFile", "list.json"}}));
}

TEST_F(VerifyKey, ReadingStopsAtTheEndOfTheFirstValue) {
  // The server promises more and keeps the connection open: the answer is already complete.
  const Status s = verify({{"body", R"({"data":[{"id":"gpt-6.2-astra"}]})"}, {"length", 100000}, {"hold", 20}});
  EXPECT_TRUE(s) << messageOf(s);
}

TEST_F(VerifyKey, ConnectionBrokenOrTooSlowMidBodyIsMalformed) {
  EXPECT_EQ(messageOf(verify({{"body", R"({"data":[{"id":"gpt-6.2-astra"})"}, {"length", 1000}})), kKeyListMalformedText);
  gw->script({{"body", R"({"data":[{"id":"gpt-6.2-astra"}]})"}, {"trickle", 0.2}});
  EXPECT_EQ(messageOf(verifyKey(kToken, gw->client(1000))), kKeyListMalformedText);
}

TEST_F(VerifyKey, NoResponseNamesTheGatewayHost) {
  gw->script({{"silent", true}});
  const std::string host = gw->client().host();
  EXPECT_EQ(messageOf(verifyKey(kToken, gw->client(800))), "无法连接 " + host + "，未保存配置；请检查网络");
  EXPECT_EQ(gw->requests().size(), 1u);
  const NetworkClient nobody(NetworkSettings{"http://127.0.0.1:1", 3000, ""});
  EXPECT_EQ(messageOf(verifyKey(kToken, nobody)), "无法连接 127.0.0.1:1，未保存配置；请检查网络");
}

TEST(VerifyKeyTls, AcceptedOverTrustedTlsAndUntrustedIsNoConnection) {
  TestGateway* gw = TestGateway::secure();
  if (!gw) GTEST_SKIP() << "HTTPS runs in the native build";
  gw->script({{"body", R"({"data":[{"id":"gpt-6.2-astra"}]})"}});
  const Status ok = verifyKey(kToken, gw->client(3000, TestGateway::caFile()));
  EXPECT_TRUE(ok) << messageOf(ok);
  const Status untrusted = verifyKey(kToken, gw->client(3000));
  EXPECT_EQ(messageOf(untrusted), "无法连接 " + gw->client().host() + "，未保存配置；请检查网络");
}

}  // namespace
}  // namespace orvel::gateway
