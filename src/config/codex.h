// What Codex is told and what the system relies on from Codex: the provider id and model, the file
// names Codex reads, the names of the program copies it runs, the settings that point it at the
// gateway and the provider entry. Connect, the gateway exchanges and pinning take them from here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "config/value.h"
#include "core/build_config.h"

namespace orvel::codex {

inline constexpr char kProviderId[] = "orvel-connect";
inline constexpr char kModel[] = "gpt-6.2-astra";
inline constexpr char kConfigFile[] = "config.toml";
// A profile file is NAME + this suffix, beside a home's config.toml.
inline constexpr char kProfileSuffix[] = ".config.toml";
inline constexpr char kProjectFolder[] = ".codex";
inline constexpr char kLogFolder[] = "log";

// The files of the state directory (context/codex_home.h names the directory).
inline constexpr char kCatalogFile[] = "models.json";
inline constexpr char kTokenFile[] = "token";
inline constexpr char kPinTokenFile[] = "pin-token";
inline constexpr char kReceiptFile[] = "receipt.toml";
inline constexpr char kBeforeFile[] = "config.before.toml";
inline constexpr char kAfterFile[] = "config.after.toml";
inline constexpr char kPinReceiptFile[] = "pin-receipt.toml";
inline constexpr char kMonitorStateFile[] = "monitor-state.json";
inline constexpr char kMonitorStatusFile[] = "monitor-status.json";

// The program copies Codex runs as the authentication command: "orvel-auth-1.2.0.exe" with
// --auth (connect) and "orvel-pin-1.2.0.exe" with --pin-auth (pinning; the monitor task runs it
// with --watch too).
inline std::string connectProgramName() { return std::string("orvel-auth-") + build::kVersion + ".exe"; }
inline std::string pinProgramName() { return std::string("orvel-pin-") + build::kVersion + ".exe"; }

using Settings = std::vector<std::pair<std::string, config::Value>>;

// The five settings of the connect, in the order they are written: model_provider, model,
// model_catalog_json, service_tier, model_reasoning_effort.
Settings gatewaySettings(const std::string& catalogPath);

// The six pinned settings, in the order they are written: the five above with the state
// directory's catalog, then log_dir (the home's "log" folder).
Settings pinnedSettings(const std::string& home, const std::string& stateDir);

// The provider entry: name, base_url (the gateway origin and "/v1"), wire_api, supports_websockets
// and the auth table that makes Codex run `program` with the one argument `authArg`.
config::Value providerEntry(const std::string& program, const std::string& authArg);

// The pinned variant: the state directory's pin program copy with --pin-auth. A new table each call.
config::Value pinProvider(const std::string& stateDir);

// The program copy that a pinned provider entry runs (its auth → command).
std::string pinProgram(const std::string& stateDir);

}  // namespace orvel::codex
