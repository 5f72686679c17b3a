// The HTTP client of one gateway exchange: the gateway origin, one overall time limit, redirects
// never followed. Callers make a new one for each exchange.
#pragma once

#include <cstddef>
#include <string>

#include "core/error.h"
#include "platform/http.h"

namespace orvel::gateway {

using NetworkSettings = platform::Endpoint;

struct GatewayRequest {
  std::string method;       // "GET" or "POST"
  std::string path;         // path and query after the origin
  std::string token;        // sent as "Authorization: Bearer <token>"
  std::string contentType;  // sent as "Content-Type" when not empty
  std::string body;
  std::size_t cap = 0;      // the most body bytes read after a 200
  bool firstValue = false;  // stop reading once the body's first JSON value has ended
};

struct GatewayResponse {
  int status = 0;
  std::string body;  // read only after a 200, at most `cap` bytes
  Status read;       // how reading the body ended (an error: broken, short or too slow)
};

class NetworkClient {
 public:
  explicit NetworkClient(NetworkSettings settings) : settings_(std::move(settings)) {}

  const NetworkSettings& settings() const { return settings_; }
  // The origin without its scheme: the host (and port) the messages name.
  std::string host() const;

  // Sends exactly one request. An error means no response arrived; its text is for diagnosis.
  Result<GatewayResponse> send(const GatewayRequest& request) const;

 private:
  NetworkSettings settings_;
};

// The build's gateway: its origin and its time limit.
platform::Endpoint buildGateway();
// The client with the build's settings.
NetworkClient networkClient();

}  // namespace orvel::gateway
