// A throwaway Codex home with a stand-in executable, and helpers to look at what connect left.
#pragma once

#include <string>

#include "config/toml_types.h"
#include "files/connector.h"
#include "platform/disk.h"
#include "support/doubles.h"
#include "support/pass_through_disk.h"
#include "support/temp_dir.h"

namespace orvel::test {

inline const std::string kTestToken = "orv-test-token-0123456789ABCDEF";

struct Home {
  TempDir dir;
  Connector c{dir / ".codex", paths_join(dir / ".codex", "orvel-connect")};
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

// The disk of the system, except that the nth read of one file first lets "another program"
// replace that file's content.
class EditingDisk final : public test::PassThroughDisk {
 public:
  EditingDisk(std::string path, int nthRead, std::string newBytes)
      : PassThroughDisk(platform::systemDisk()), path_(std::move(path)), nth_(nthRead), bytes_(std::move(newBytes)) {}
  Result<std::string> readFile(const std::string& p, std::size_t limit) override;

 private:
  std::string path_;
  int nth_;
  int reads_ = 0;
  std::string bytes_;
};

}  // namespace orvel::test
