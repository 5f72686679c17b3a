// Classifying one log line as a known startup failure, and the host names that decide whether a
// line that names a URL speaks of this gateway at all.
#pragma once

#include <string>
#include <string_view>

namespace orvel::monitor {

inline constexpr char kOfficialApiHost[] = "api.openai.com";

// The status code a log line shows ("rate_limited", "auth_401", "official_401", "network_error"),
// or "" when it shows no startup failure. Codex's failures to run the authentication command give
// "auth_401": the token never reached the gateway. A line that names URLs counts only when one of
// them goes to `gatewayHost` or to the official OpenAI API: Codex also logs its own failures to
// reach GitHub and other services, which say nothing about the connection to the gateway.
std::string startupError(std::string_view line, std::string_view gatewayHost);

// The host of an origin or URL ("https://host:port/path" gives "host"), lower-cased, without
// user information, port or a trailing dot; "" when the text is not an http(s) URL.
std::string urlHost(std::string_view url);

}  // namespace orvel::monitor
