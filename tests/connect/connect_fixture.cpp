#include "connect/connect_fixture.h"

#include <stdexcept>

#include "config/toml_text.h"
#include "platform/paths.h"

namespace orvel::test {

Home::Home() {
  makeDir(c.home);
  writeAll(exe, std::string("MZ stand-in program \0\x01\x02", 23));
}

std::string Home::paths_join(const std::string& a, const std::string& b) { return paths::join(a, b); }
std::string Home::config() const { return paths::join(c.home, "config.toml"); }
std::string Home::state(const std::string& name) const { return paths::join(c.stateDir, name); }
void Home::writeConfig(const std::string& bytes) const { writeAll(config(), bytes); }
std::string Home::readConfig() const { return readAll(config()); }

config::Table Home::parse(const std::string& path) const {
  std::string text = readAll(path);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  auto t = config::parseToml(text);
  if (!t) throw std::runtime_error("not TOML: " + path);
  return std::move(*t);
}

}  // namespace orvel::test
