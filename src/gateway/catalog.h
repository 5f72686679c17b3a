// The model catalog that Codex reads: fetched from the gateway, checked, the target model given
// "priority" 0, and stored as "models.json" in the state directory.
#pragma once

#include <string>
#include <string_view>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"
#include "gateway/network_client.h"

namespace orvel::gateway {

inline constexpr char kCatalogPath[] = "/v1/models?client_version=0.169.1";
inline constexpr std::size_t kCatalogMaxBytes = 4194304;

// The checks and the rewrite, from the response body to the file's bytes: the body within the
// size limit, the body and the file free of the token, a valid catalog response, every element with a non-empty
// "slug" and "display_name" and no slug twice, one "gpt-6.2-astra" element (members sorted,
// "priority" 0); every other element compacted as sent. The error text is the user message.
Result<std::string> catalogFile(std::string_view body, std::string_view token);

// Fetches and stores the catalog, inside an operation that already holds the home's lock.
// Every failure leaves "models.json" as it was.
Status refreshCatalog(const Context& ctx, const CodexHome& c, const std::string& token,
                      const NetworkClient& client);

// The same under the operation lock, taken for the whole fetch and released after.
Status syncCatalog(const Context& ctx, const CodexHome& c, const std::string& token, const NetworkClient& client);

}  // namespace orvel::gateway
