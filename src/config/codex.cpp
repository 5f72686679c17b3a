#include "config/codex.h"

#include <cstdint>

#include "core/build_config.h"
#include "platform/paths.h"

namespace orvel::codex {

Settings gatewaySettings(const std::string& catalogPath) {
  Settings s;
  s.emplace_back("model_provider", toml::value<std::string>(kProviderId));
  s.emplace_back("model", toml::value<std::string>(kModel));
  s.emplace_back("model_catalog_json", toml::value<std::string>(catalogPath));
  s.emplace_back("service_tier", toml::value<std::string>("default"));
  s.emplace_back("model_reasoning_effort", toml::value<std::string>("high"));
  return s;
}

Settings pinnedSettings(const std::string& home, const std::string& stateDir) {
  Settings s = gatewaySettings(paths::join(stateDir, kCatalogFile));
  s.emplace_back("log_dir", toml::value<std::string>(paths::join(home, kLogFolder)));
  return s;
}

config::Value providerEntry(const std::string& program, const std::string& authArg) {
  toml::table auth;
  auth.insert_or_assign("command", program);
  toml::array args;
  args.push_back(authArg);
  auth.insert_or_assign("args", std::move(args));
  auth.insert_or_assign("timeout_ms", std::int64_t{5000});
  auth.insert_or_assign("refresh_interval_ms", std::int64_t{300000});

  toml::table entry;
  entry.insert_or_assign("name", "Orvel");
  entry.insert_or_assign("base_url", std::string(build::kGatewayOrigin) + "/v1");
  entry.insert_or_assign("wire_api", "responses");
  entry.insert_or_assign("supports_websockets", false);
  entry.insert_or_assign("auth", std::move(auth));
  return config::Value(std::move(entry));
}

std::string pinProgram(const std::string& stateDir) { return paths::join(stateDir, pinProgramName()); }

config::Value pinProvider(const std::string& stateDir) { return providerEntry(pinProgram(stateDir), "--pin-auth"); }

}  // namespace orvel::codex
