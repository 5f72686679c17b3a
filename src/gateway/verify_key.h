// Key verification: does the token reach the one model this tool connects Codex to?
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "gateway/network_client.h"

namespace orvel::gateway {

inline constexpr char kModelListPath[] = "/v1/models";
inline constexpr std::size_t kModelListCap = 1048576;

// Accepts the token when the gateway's model list holds "gpt-6.2-astra"; otherwise the error's
// text is the user message. Nothing is written and nothing is retried.
Status verifyKey(const std::string& token, const NetworkClient& client);

// The judgement of the gateway's answer: its status code and the body read after a 200, of which
// only the first JSON value counts. No error when the token is accepted.
Status modelListVerdict(int status, std::string_view body);

}  // namespace orvel::gateway
