// The HTTP client of the gateway exchanges against the test gateway: redirects, the overall
// deadline, bodies left unread, certificates.
#include <gtest/gtest.h>

#include <chrono>

#include "core/build_config.h"
#include "gateway/network_client.h"
#include "test_gateway.h"

namespace orvel::gateway {
namespace {

using nlohmann::json;
using test::kToken;
using test::TestGateway;
using Clock = std::chrono::steady_clock;

GatewayRequest get(std::size_t cap = 1000) {
  GatewayRequest r;
  r.method = "GET";
  r.path = "/v1/models";
  r.token = kToken;
  r.cap = cap;
  return r;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    gw = TestGateway::plain();
    ASSERT_NE(gw, nullptr) << "run through test_gateway.py --run";
  }
  TestGateway* gw = nullptr;
};

TEST_F(Client, RedirectIsTheFinalResponse) {
  for (int status : {301, 302, 303, 307, 308}) {
    gw->script({{"status", status}, {"headers", {{"Location", gw->origin() + "/elsewhere"}}}, {"body", "moved"}});
    auto r = gw->client().send(get());
    ASSERT_TRUE(r) << status;
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->body, "");  // only a 200's body is read
    EXPECT_EQ(gw->requests().size(), 1u) << status;
  }
}

TEST_F(Client, BodyThroughTheCap) {
  gw->script({{"body", "0123456789"}});
  auto r = gw->client().send(get(4));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "0123");
  EXPECT_TRUE(r->read);

  gw->script({{"body", "0123456789"}});
  r = gw->client().send(get(10));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "0123456789");
  EXPECT_TRUE(r->read);
}

TEST_F(Client, BodyEndedEarlyIsAReadError) {
  gw->script({{"body", "0123456789"}, {"length", 20}});
  auto r = gw->client().send(get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "0123456789");
  EXPECT_FALSE(r->read);

  // Without a length the end of the connection ends the body.
  gw->script({{"body", "0123456789"}, {"noLength", true}});
  r = gw->client().send(get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "0123456789");
  EXPECT_TRUE(r->read);
}

TEST_F(Client, OneDeadlineForTheWholeExchange) {
  struct Case {
    const char* name;
    json answer;
    bool responds;  // headers arrive before the deadline
  };
  const Case cases[] = {
      {"body trickles", {{"body", std::string(200, 'x')}, {"trickle", 0.25}}, true},     // 50 s in all
      {"headers trickle", {{"body", "x"}, {"trickleHead", 0.25}}, false},               // about 15 s
      {"no answer", {{"silent", true}}, false},                                         // 60 s
  };
  // The deadline is 1.5 s; without it each answer would take 15 s or more. The upper bound leaves
  // room for a loaded machine, Wine and the sanitizers while staying far below that.
  for (const auto& c : cases) {
    gw->script(c.answer);
    const auto start = Clock::now();
    auto r = gw->client(1500).send(get());
    const double took = secondsSince(start);
    EXPECT_GE(took, 1.3) << c.name;
    EXPECT_LT(took, 12.0) << c.name;
    EXPECT_EQ(static_cast<bool>(r), c.responds) << c.name;
    if (r) {
      EXPECT_FALSE(r->read) << c.name;
    }
    EXPECT_EQ(gw->requests().size(), 1u) << c.name;  // no retry
  }
}

TEST_F(Client, BodyOfAnotherStatusIsNotWaitedFor) {
  // The body would take 50 s and the deadline is 30 s; the status alone comes at once.
  gw->script({{"status", 500}, {"body", std::string(200, 'x')}, {"trickle", 0.25}});
  const auto start = Clock::now();
  auto r = gw->client(30000).send(get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_LT(secondsSince(start), 12.0);
}

TEST(NetworkClientDefaults, TheBuildSettings) {
  const NetworkClient c = networkClient();
  EXPECT_EQ(c.settings().origin, build::kGatewayOrigin);
  EXPECT_EQ(c.settings().timeoutMs, build::kNetworkTimeoutMs);
  EXPECT_EQ(c.settings().caFile, "");  // the system's trust store
}

TEST_F(Client, NothingListensIsNoResponse) {
  const NetworkClient c(NetworkSettings{"http://127.0.0.1:1", 3000, ""});
  EXPECT_FALSE(c.send(get()));
  EXPECT_EQ(c.host(), "127.0.0.1:1");
  EXPECT_EQ(NetworkClient(NetworkSettings{"https://orvel.example.com", 1, ""}).host(), "orvel.example.com");
}

TEST_F(Client, HeaderValuesWithLineBreaksAreNeverSent) {
  gw->script({{"body", "{}"}});
  for (const std::string& bad : {std::string("\r\nX: 1"), std::string("\nX: 1"), std::string("a\0b", 3)}) {
    auto r = get();
    r.token = std::string(kToken) + bad;
    EXPECT_FALSE(gw->client().send(r));
    r = get();
    r.contentType = "application/json" + bad;
    EXPECT_FALSE(gw->client().send(r));
  }
  EXPECT_TRUE(gw->requests().empty());
}

TEST(ClientTls, TrustedCertificateOnlyWithTheTestCa) {
  TestGateway* gw = TestGateway::secure();
  if (!gw) GTEST_SKIP() << "HTTPS runs in the native build";
  gw->script({{"body", "secure"}});
  auto r = gw->client(3000, TestGateway::caFile()).send(get());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "secure");
  EXPECT_EQ(gw->requests().size(), 1u);

  // The system's trust store does not know the test CA.
  gw->script({{"body", "secure"}});
  EXPECT_FALSE(gw->client(3000).send(get()));
  EXPECT_TRUE(gw->requests().empty());

  // The certificate names 127.0.0.1, not localhost.
  std::string other = gw->origin();
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  const NetworkClient wrongName(NetworkSettings{other, 3000, TestGateway::caFile()});
  EXPECT_FALSE(wrongName.send(get()));
  EXPECT_TRUE(gw->requests().empty());
}

}  // namespace
}  // namespace orvel::gateway
