#include <cstdlib>
#include <stdexcept>

#include "entry/foreign_token.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace orvel::test {

std::string foreignProtectedToken(const std::string& token) {
  // The stand-in keys by user data folder: another folder is another user's key.
  TempDir other;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", other.path().c_str(), 1);
  auto sealed = platform::seal(token);
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  if (!sealed) throw std::runtime_error("protect failed");
  return *sealed;
}

}  // namespace orvel::test
