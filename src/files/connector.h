// One Codex home and its state directory: what every configuration and monitor operation works on.
#pragma once

#include <string>

namespace orvel {

inline constexpr char kStateDirName[] = "orvel-connect";

struct Connector {
  std::string home;      // absolute, cleaned
  std::string stateDir;  // home joined with "orvel-connect"
};

}  // namespace orvel
