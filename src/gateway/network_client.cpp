#include "gateway/network_client.h"

#include <algorithm>

#include "core/build_config.h"
#include "core/json.h"
#include "platform/http.h"

namespace orvel::gateway {

std::string NetworkClient::host() const {
  const std::string& o = settings_.origin;
  const auto scheme = o.find("://");
  return scheme == std::string::npos ? o : o.substr(scheme + 3);
}

namespace {

// A line break or NUL in a header value would end the header early and start another one.
bool safeHeaderValue(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos; }

}  // namespace

Result<GatewayResponse> NetworkClient::send(const GatewayRequest& request) const {
  if (!safeHeaderValue(request.token) || !safeHeaderValue(request.contentType)) {
    return Error("header value holds a line break or NUL; not sent");
  }
  platform::HttpRequest http;
  http.method = request.method;
  http.url = settings_.origin + request.path;
  http.headers.emplace_back("Authorization", "Bearer " + request.token);
  if (!request.contentType.empty()) http.headers.emplace_back("Content-Type", request.contentType);
  http.body = request.body;

  platform::HttpSettings settings;
  settings.timeoutMs = settings_.timeoutMs;
  settings.caFile = settings_.caFile;

  GatewayResponse response;
  json::FirstValue first;
  platform::HttpReceiver receiver;
  receiver.status = [](int status) { return status == 200; };
  receiver.body = [&](std::string_view bytes) {
    const std::size_t room = request.cap - response.body.size();
    const std::string_view kept = bytes.substr(0, std::min(room, bytes.size()));
    response.body.append(kept);
    if (request.firstValue && first.feed(kept)) return false;
    return response.body.size() < request.cap;
  };
  auto outcome = platform::httpExchange(settings, http, receiver);
  if (!outcome) return outcome.error();
  response.status = outcome->status;
  response.read = outcome->body;
  return response;
}

platform::Endpoint buildGateway() { return platform::Endpoint{build::kGatewayOrigin, build::kNetworkTimeoutMs, {}}; }

NetworkClient networkClient() { return NetworkClient(buildGateway()); }

}  // namespace orvel::gateway
