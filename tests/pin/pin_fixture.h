// A throwaway user profile with a default Codex home, a stand-in program file and a context of
// doubles, and helpers to pin, unpin and look at what was written.
#pragma once

#include <string>
#include <vector>

#include "config/toml_types.h"
#include "context/codex_home.h"
#include "core/error.h"
#include "support/doubles.h"
#include "support/temp_dir.h"

namespace orvel::test {

inline const std::string kPinToken = "orv-pin-token-0123456789ABCDEF";

struct PinHome {
  PinHome();
  explicit PinHome(platform::Disk& disk);

  TempDir dir;
  std::string home;      // <dir>/.codex
  CodexHome c;
  std::string exe;       // the "running program" that pinning copies
  TestContext doubles;

  const Context& ctx() const { return doubles.ctx; }
  std::string at(const std::string& name) const;           // a path under the home
  std::string put(const std::string& name, const std::string& bytes) const;  // writes under the home
  std::string putAt(const std::string& path, const std::string& bytes) const;  // writes at an absolute path

  // Pins the default home (and `extraHomes`, `projects`) with the test token.
  Status pin(const std::vector<std::string>& extraHomes = {}, const std::vector<std::string>& projects = {}) const;
  Status check() const;
  Status unpin() const;
};

// The parsed file (a leading byte-order mark skipped); throws when it is not TOML.
config::Table parsed(const std::string& path);
// The string at a dotted path of a file ("<absent>" or "<not a string>" otherwise).
std::string stringAt(const std::string& path, const std::vector<std::string>& keys);

}  // namespace orvel::test
