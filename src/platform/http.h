// One HTTP exchange through the system's HTTP client: WinHTTP on Windows, libcurl in the POSIX
// stand-in. Redirects are never followed (a 3xx is the final response), certificates are always
// checked, and one deadline bounds the whole exchange: connecting, sending, headers and body.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace orvel::platform {

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;     // "http://" or "https://", the host, an optional port, the path and query
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, nothing else of ours
  std::string body;    // sent with POST
};

// Where one service is and how long one exchange with it may take: the gateway's origin comes from
// the build, tests point it at their local gateway.
struct Endpoint {
  std::string origin;     // "https://" and the host (tests: a loopback "http://" origin)
  int timeoutMs = 20000;  // the whole exchange
  std::string caFile;     // tests of the stand-in only: the PEM certificates to trust
};

struct HttpSettings {
  int timeoutMs = 20000;  // the whole exchange
  // PEM certificates to trust instead of the system's (tests of the stand-in only; empty: the
  // system's store). Never a way to switch verification off. The Windows client refuses it.
  std::string caFile;
};

// What the caller does with the response while it arrives.
struct HttpReceiver {
  // Called once with the final status code; true reads the body, false leaves it unread.
  std::function<bool(int status)> status;
  // Called with each piece of the body, in order; false stops reading (not an error).
  std::function<bool(std::string_view bytes)> body;
};

struct HttpOutcome {
  int status = 0;
  // How reading the body ended: success when the body ended, the receiver stopped it, or it was
  // not read; an error when the connection broke, the announced length was not met or the
  // deadline passed.
  Status body;
};

// Sends one request and waits for the response within the deadline. An error means that no
// response arrived (name resolution, connection, TLS, deadline); its text is for diagnosis only.
// The request's header values (the token) never appear in an error.
Result<HttpOutcome> httpExchange(const HttpSettings& settings, const HttpRequest& request,
                                 const HttpReceiver& receiver);

// Whether header values of any bytes (but line breaks and NUL) are sent unchanged: libcurl, and
// WinHTTP where it takes narrow header strings. Where false, a header holding a byte above 0x7F is
// refused with an error before anything is sent; it is never sent altered.
bool httpSendsAnyHeaderByte();

}  // namespace orvel::platform
