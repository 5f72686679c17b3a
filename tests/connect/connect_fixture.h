// A throwaway Codex home with a stand-in executable, and helpers to look at what connect left.
#pragma once

#include <string>

#include "config/toml_types.h"
#include "context/codex_home.h"
#include "platform/disk.h"
#include "support/doubles.h"
#include "support/editing_disk.h"
#include "support/temp_dir.h"

namespace orvel::test {

inline const std::string kTestToken = "orv-test-token-0123456789ABCDEF";

struct Home {
  TempDir dir;
  CodexHome c{dir / ".codex", paths_join(dir / ".codex", "orvel-connect")};
  std::string exe = dir / "orvel-connect.exe";
  TestContext doubles;

  Home();
  static std::string paths_join(const std::string& a, const std::string& b);
  std::string config() const;     // path of config.toml
  std::string state(const std::string& name) const;
  void writeConfig(const std::string& bytes) const;
  std::string readConfig() const;
  // A parsed copy of config.toml (or of any file).
  config::Table parse(const std::string& path) const;
  // The context of the operations: the real disk, doubles for the rest.
  const Context& ctx() const { return doubles.ctx; }
};

}  // namespace orvel::test
