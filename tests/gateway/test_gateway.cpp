#include "test_gateway.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/platform.h"
#include "core/sha256.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel::test {
namespace {

TestGateway* make(const char* originVar, const char* folder) {
  const auto origin = platform::getEnv(originVar);
  const auto control = platform::getEnv("ORVEL_TEST_GATEWAY_CONTROL");
  if (!origin || !control) return nullptr;
  return new TestGateway(*origin, hostPath(*control + "/" + folder));
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

TestGateway* TestGateway::plain() {
  static TestGateway* g = make("ORVEL_TEST_GATEWAY_HTTP", "http");
  return g;
}

TestGateway* TestGateway::secure() {
  static TestGateway* g = make("ORVEL_TEST_GATEWAY_HTTPS", "https");
  return g;
}

std::string TestGateway::caFile() { return platform::getEnv("ORVEL_TEST_GATEWAY_CA").value_or(""); }

void TestGateway::script(const nlohmann::json& answer) const {
  writeAll(control_ + "/requests.jsonl", "");
  writeAll(control_ + "/script.json", answer.dump());
}

void TestGateway::bodyFile(const std::string& name, std::string_view bytes) const {
  writeAll(control_ + "/" + name, bytes);
}

std::vector<nlohmann::json> TestGateway::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream lines(readAll(control_ + "/requests.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

bool TestGateway::controlFilesFreeOf(std::string_view bytes) const {
  std::istringstream names(listDir(control_));
  for (std::string name; names >> name;) {
    if (readAll(control_ + "/" + name).find(bytes) != std::string::npos) return false;
  }
  return true;
}

gateway::NetworkClient TestGateway::client(int timeoutMs, const std::string& caFile) const {
  return gateway::NetworkClient(gateway::NetworkSettings{origin_, timeoutMs, caFile});
}

std::optional<std::string> header(const nlohmann::json& request, std::string_view name) {
  for (const auto& h : request.at("headers")) {
    if (lower(h.at(0).get<std::string>()) == lower(name)) return h.at(1).get<std::string>();
  }
  return std::nullopt;
}

std::string recordedAuthorization(std::string_view value) { return "sha256:" + sha256Hex(value); }

}  // namespace orvel::test
