/*
 * Sets up a temporary profile folder with a .codex home and a small program file, then runs pin,
 * check and unpin on it through a context of doubles. The constructor points the doubles at that
 * folder and program, so later calls share them. Tests write files first, call the operations, and
 * read results back with the TOML helpers.
 */
#include "pin/pin_fixture.h"

#include <stdexcept>

#include "config/toml_text.h"
#include "config/key_path.h"
#include "config/value.h"
#include "pin/apply.h"
#include "pin/check.h"
#include "pin/unpin.h"
#include "platform/paths.h"

namespace orvel::test {

PinHome::PinHome() : PinHome(platform::systemDisk()) {}

PinHome::PinHome(platform::Disk& disk)
    : home(paths::join(dir.path(), ".codex")),
      c(CodexHome::forHome(home)),
      exe(dir / "orvel-connect.exe"),
      doubles(disk) {
  makeDir(home);
  // The length is given because the bytes include a NUL; without it the string would end there, at
  // 20 bytes instead of 23.
  writeAll(exe, std::string("MZ stand-in program \0\x01\x02", 23));
  doubles.env.home = dir.path();
  doubles.env.exe = exe;
  // The scripts answer as on a machine whose task scripts work.
  for (const char* line : {"orvel-monitor-installed", "orvel-monitor-intact", "orvel-monitor-removed"}) {
    doubles.scripts.on(line, std::string(line) + "\n");
  }
}

std::string PinHome::at(const std::string& name) const { return paths::join(home, name); }

std::string PinHome::put(const std::string& name, const std::string& bytes) const {
  return putAt(at(name), bytes);
}

std::string PinHome::putAt(const std::string& path, const std::string& bytes) const {
  makeDir(paths::parent(path));
  writeAll(path, bytes);
  return path;
}

Status PinHome::pin(const std::vector<std::string>& extraHomes, const std::vector<std::string>& projects) const {
  // The default home goes first, and the extra homes follow in the order given.
  std::vector<std::string> homes{home};
  homes.insert(homes.end(), extraHomes.begin(), extraHomes.end());
  return pin::pin(ctx(), c, homes, kPinToken, projects, exe);
}

Status PinHome::check() const { return pin::checkPin(ctx(), c); }
Status PinHome::unpin() const { return pin::restorePin(ctx(), c); }

config::Table parsed(const std::string& path) {
  std::string text = readAll(path);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  auto t = config::parseToml(text);
  if (!t) throw std::runtime_error("not TOML: " + path);
  return std::move(*t);
}

std::string stringAt(const std::string& path, const std::vector<std::string>& keys) {
  const config::Table t = parsed(path);
  const config::Lookup l = config::valueAtPath(t, keys);
  // Existence is tested before the value is dereferenced, so a missing key gives a marker instead
  // of a crash.
  if (!l.exists) return "<absent>";
  if (!l.value->is_string()) return "<not a string>";
  return l.value->as_string()->get();
}

}  // namespace orvel::test
