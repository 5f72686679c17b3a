// The status report: its body, and the exchange through the real HTTP client.
#include <gtest/gtest.h>

#include "gateway/messages.h"
#include "gateway/report.h"
#include "test_gateway.h"

namespace orvel::gateway {
namespace {

// The messages these tests expect, as the user reads them.
constexpr char kReportAnswerText[] = "监控上报响应异常";
constexpr char kReportRefusedText[] = "监控上报未通过，后台尚未确认接入";
constexpr char kReportConnectText[] = "监控上报失败，请检查网络；后台可能暂时收不到告警";

using nlohmann::json;
using test::kToken;
using test::TestGateway;

ClientReport sample() {
  ClientReport r;
  r.instance = "0123456789abcdef0123456789abcdef";
  r.version = "1.2.0";
  r.codes = {"pin_drift", "auth_failed", "B_upper"};
  r.configCount = 3;
  r.logAvailable = true;
  return r;
}

TEST(EncodeReport, MembersInOrderCodesSortedNeverNull) {
  EXPECT_EQ(encodeReport(sample()),
            R"({"instance":"0123456789abcdef0123456789abcdef","version":"1.2.0",)"
            R"("codes":["B_upper","auth_failed","pin_drift"],"configCount":3,"logAvailable":true})");
  ClientReport empty;
  empty.instance = "00000000000000000000000000000000";
  empty.version = "1.2.0";
  EXPECT_EQ(encodeReport(empty),
            R"({"instance":"00000000000000000000000000000000","version":"1.2.0","codes":[],)"
            R"("configCount":0,"logAvailable":false})");
}

class SendReport : public ::testing::Test {
 protected:
  void SetUp() override {
    gw = TestGateway::plain();
    ASSERT_NE(gw, nullptr) << "run through test_gateway.py --run";
  }
  std::string send(const json& answer) {
    gw->script(answer);
    const Status s = sendReport(kToken, gw->client(), sample());
    return s ? "" : s.error().message();
  }
  TestGateway* gw = nullptr;
};

TEST_F(SendReport, PostsTheJsonWithTokenAndContentType) {
  EXPECT_EQ(send({{"body", R"({"accepted":true})"}}), "");
  const auto requests = gw->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["target"], "/chat-api/connector-status");
  EXPECT_EQ(requests[0]["body"], encodeReport(sample()));
  EXPECT_EQ(test::header(requests[0], "Content-Type"), "application/json");
  EXPECT_TRUE(test::header(requests[0], "Authorization") ==
              test::recordedAuthorization(std::string("Bearer ") + kToken));
}

TEST_F(SendReport, AnswersAndStatuses) {
  const std::string over = R"({"accepted":true,"pad":")" + std::string(4096, 'x') + "\"}";
  const std::string exact = R"({"pad":")" + std::string(4096 - 26, 'x') + R"(","accepted":true})";
  ASSERT_EQ(exact.size(), 4096u);
  const std::pair<json, std::string> cases[] = {
      {{{"body", R"({"accepted":true,"note":"thanks","n":[1,2]})"}}, ""},
      {{{"body", R"( {"accepted" : true} trailing text)"}}, ""},
      {{{"body", exact}}, ""},
      {{{"body", R"({"accepted":false})"}}, kReportAnswerText},
      {{{"body", R"({})"}}, kReportAnswerText},
      {{{"body", R"({"accepted":null})"}}, kReportAnswerText},
      {{{"body", R"({"accepted":"true"})"}}, kReportAnswerText},
      {{{"body", R"({"accepted":1})"}}, kReportAnswerText},
      {{{"body", R"([true])"}}, kReportAnswerText},
      {{{"body", R"(true)"}}, kReportAnswerText},
      {{{"body", ""}}, kReportAnswerText},
      {{{"body", "accepted"}}, kReportAnswerText},
      {{{"body", over}}, kReportAnswerText},
      {{{"body", R"({"accepted":true)"}, {"length", 100}}, kReportAnswerText},
      {{{"status", 401}, {"body", R"({"accepted":true})"}}, kReportRefusedText},
      {{{"status", 429}, {"body", R"({"accepted":true})"}}, kReportRefusedText},
      {{{"status", 302}, {"headers", {{"Location", "/chat-api/connector-status"}}}}, kReportRefusedText},
      {{{"status", 500}}, kReportRefusedText},
  };
  for (const auto& [answer, message] : cases) {
    EXPECT_EQ(send(answer), message) << answer.dump();
    EXPECT_EQ(gw->requests().size(), 1u) << answer.dump();
  }
}

TEST_F(SendReport, NoResponse) {
  gw->script({{"silent", true}});
  const Status s = sendReport(kToken, gw->client(800), sample());
  EXPECT_EQ(s ? std::string() : s.error().message(), kReportConnectText);
  const NetworkClient nobody(NetworkSettings{"http://127.0.0.1:1", 3000, ""});
  const Status t = sendReport(kToken, nobody, sample());
  EXPECT_EQ(t ? std::string() : t.error().message(), kReportConnectText);
}

TEST_F(SendReport, ATokenThatWouldSplitTheHeaderIsNeverSent) {
  gw->script({{"body", R"({"accepted":true})"}});
  const Status s = sendReport(std::string(kToken) + "\r\nX-Injected: 1", gw->client(), sample());
  EXPECT_EQ(s ? std::string() : s.error().message(), kReportConnectText);
  EXPECT_TRUE(gw->requests().empty());
}

TEST(SendReportTls, TrustedAcceptedUntrustedIsNoConnection) {
  TestGateway* gw = TestGateway::secure();
  if (!gw) GTEST_SKIP() << "HTTPS runs in the native build";
  gw->script({{"body", R"({"accepted":true})"}});
  EXPECT_TRUE(sendReport(kToken, gw->client(3000, TestGateway::caFile()), sample()));
  const Status s = sendReport(kToken, gw->client(3000), sample());
  EXPECT_EQ(s ? std::string() : s.error().message(), kReportConnectText);
}

}  // namespace
}  // namespace orvel::gateway
