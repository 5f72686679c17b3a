#include "gateway/report.h"

#include <algorithm>

#include "core/json.h"
#include "gateway/messages.h"

namespace orvel::gateway {
namespace {

// An object's "accepted" member: true only when it is the literal true (a later duplicate wins).
bool accepted(std::string_view answer) {
  json::Reader first(answer);
  std::string_view value;
  if (!first.value(value) || value.front() != '{') return false;
  bool yes = false;
  const bool ok = json::Reader(value).object([&](const std::string& name, std::string_view raw) {
    if (name != "accepted") return true;
    if (raw != "true" && raw != "false" && raw != "null") return false;
    yes = raw == "true";
    return true;
  });
  return ok && yes;
}

}  // namespace

std::string encodeReport(const ClientReport& report) {
  std::vector<std::string> codes = report.codes;
  std::sort(codes.begin(), codes.end());
  std::string out = "{\"instance\":";
  json::quote(report.instance, out);
  out += ",\"version\":";
  json::quote(report.version, out);
  out += ",\"codes\":[";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) out += ',';
    json::quote(codes[i], out);
  }
  out += "],\"configCount\":" + std::to_string(report.configCount);
  out += ",\"logAvailable\":";
  out += report.logAvailable ? "true" : "false";
  out += '}';
  return out;
}

Status sendReport(const std::string& token, const NetworkClient& client, const ClientReport& report) {
  GatewayRequest request;
  request.method = "POST";
  request.path = kReportPath;
  request.token = token;
  request.contentType = "application/json";
  request.body = encodeReport(report);
  request.cap = kReportAnswerCap;
  request.firstValue = true;
  auto response = client.send(request);
  if (!response) return Error(kReportConnect);
  if (response->status != 200) return Error(kReportRefused);
  if (!accepted(response->body)) return Error(kReportAnswer);
  return success();
}

}  // namespace orvel::gateway
