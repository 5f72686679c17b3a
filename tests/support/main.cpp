#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The stand-in keeps its sealing key under XDG_DATA_HOME (else in the account's own data folder).
// Every test run gets a fresh folder of its own, inherited by the programs the tests start, so no
// test ever reads, creates or depends on the account's real key. Removed when the run ends.
class KeyFolder {
 public:
  KeyFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvel-test-data-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
    ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
  }
  ~KeyFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::string path_;
};

}  // namespace
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  KeyFolder keys;
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
