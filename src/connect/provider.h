// The settings that point Codex at the gateway: the five top-level values and the provider entry.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "config/value.h"

namespace orvel::connect {

// The five settings, in the order they are written: model_provider, model, model_catalog_json,
// service_tier, model_reasoning_effort.
std::vector<std::pair<std::string, config::Value>> gatewaySettings(const std::string& catalogPath);

// The provider entry: name, base_url (the gateway origin and "/v1"), wire_api, supports_websockets
// and the auth table that makes Codex run `program` with the one argument `authArg`.
config::Value providerEntry(const std::string& program, const std::string& authArg);

}  // namespace orvel::connect
