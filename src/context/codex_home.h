// One Codex home and its state directory: what every configuration and monitor operation works on.
#pragma once

#include <string>

#include "platform/paths.h"

namespace orvel {

inline constexpr char kStateDirName[] = "orvel-connect";

struct CodexHome {
  std::string home;      // absolute, cleaned
  std::string stateDir;  // home joined with "orvel-connect"

  static CodexHome forHome(const std::string& home) { return {home, paths::join(home, kStateDirName)}; }
  std::string state(const std::string& name) const { return paths::join(stateDir, name); }
};

}  // namespace orvel
