// The fixed names and values of the gateway connection that Codex is given.
#pragma once

#include <string>

#include "core/version.h"

namespace orvel::connect {

inline constexpr char kProviderId[] = "orvel-connect";
inline constexpr char kModel[] = "gpt-6.2-astra";
inline constexpr char kConfigFile[] = "config.toml";
inline constexpr char kReceiptFile[] = "receipt.toml";
inline constexpr char kBeforeFile[] = "config.before.toml";
inline constexpr char kAfterFile[] = "config.after.toml";
inline constexpr char kTokenFile[] = "token";
inline constexpr char kCatalogFile[] = "models.json";

// "orvel-auth-1.2.0.exe": the program copy that Codex runs with --auth.
inline std::string connectProgramName() { return std::string("orvel-auth-") + kVersion + ".exe"; }

}  // namespace orvel::connect
