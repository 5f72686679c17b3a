// The C++ side of the test gateway (test_gateway.py): the servers the test runner started, their
// control folders, the script of the next answer and the requests they received.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/network_client.h"

namespace orvel::test {

// A fake token: long enough, never printed by the tests.
inline constexpr char kToken[] = "orvel-test-token-5f2c9a7e41d0b8c3";

// One answer for every exchange of a pin and a monitor cycle: the model list ("data"), the catalog
// ("models") and the status report ("accepted").
inline constexpr char kPinGatewayBody[] =
    R"({"data":[{"id":"gpt-6.2-astra"}],"models":[{"slug":"gpt-6.2-astra","display_name":"GPT-6.2 Astra"}],)"
    R"("accepted":true})";

class TestGateway {
 public:
  // The plain HTTP server (both builds) and the HTTPS one (native builds); null when not running.
  static TestGateway* plain();
  static TestGateway* secure();
  // The test CA's certificate (with the HTTPS server).
  static std::string caFile();

  const std::string& origin() const { return origin_; }
  // Forgets earlier requests and scripts the next answers.
  void script(const nlohmann::json& answer) const;
  // A file in the control folder, for "bodyFile".
  void bodyFile(const std::string& name, std::string_view bytes) const;
  // The requests received since the last script.
  std::vector<nlohmann::json> requests() const;

  // True when no file of the control folder holds these bytes.
  bool controlFilesFreeOf(std::string_view bytes) const;

  // A client for this server. The default limit is the product's 20 s, so that a 4 MiB answer
  // passes on a loaded machine under Wine; tests of the deadline give their own short limit.
  gateway::NetworkClient client(int timeoutMs = 20000, const std::string& caFile = "") const;

 TestGateway(std::string origin, std::string control) : origin_(std::move(origin)), control_(std::move(control)) {}

 private:
  std::string origin_;
  std::string control_;
};

// The value of the recorded request's header (case-insensitive name), or nullopt.
std::optional<std::string> header(const nlohmann::json& request, std::string_view name);
// What the test gateway records for an Authorization value.
std::string recordedAuthorization(std::string_view value);

}  // namespace orvel::test
