// Runs real processes for end-to-end tests: the product and small helper programs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvel::test {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Environment changes for a child: a value to set, or nullopt to remove the variable.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs the program to the end with the given standard input (none at all when `input` is nullopt).
Outcome runProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& input = std::string(), const EnvChanges& env = {},
                   const std::string& workDir = "");

// A child left running: its standard output goes to a file that the test can poll.
class Background {
 public:
  Background(const std::string& program, const std::vector<std::string>& args, const std::string& outFile);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // Waits (up to about 20 s) until the output holds `text`; false on timeout or early exit.
  bool waitForOutput(const std::string& text);
  void kill();

 private:
  std::string outFile_;
  long long pid_ = 0;  // process id (POSIX) or process handle (Windows)
};

// Whether the process with this id has ended (a zombie counts as ended), waiting up to about 20 s.
bool processEnds(long long pid);

// A path of the machine running the tests turned into one the program under test understands
// (under Wine, Unix paths are reached through drive Z:).
std::string hostPath(const std::string& path);

}  // namespace orvel::test
