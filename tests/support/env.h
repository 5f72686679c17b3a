// Changes to this test process's own environment, undone at the end of the scope. Programs the
// code under test starts meanwhile inherit them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvel::test {

// The separator of PATH entries on this platform.
extern const char kPathSeparator;

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Sets the variable, or removes it for nullopt.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Makes the file this process's standard input until destroyed, so that a child which inherited
// standard input instead of getting the null device would see a file.
class ScopedStdin {
 public:
  explicit ScopedStdin(const std::string& file);
  ~ScopedStdin();
  ScopedStdin(const ScopedStdin&) = delete;
  ScopedStdin& operator=(const ScopedStdin&) = delete;

 private:
  long long saved_;
  long long opened_;
};

}  // namespace orvel::test
