#include "support/standin_fixture.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/platform.h"
#include "support/process.h"

namespace orvel::test {
namespace {

std::filesystem::path native(const std::string& p) { return std::filesystem::path(std::u8string(p.begin(), p.end())); }

std::string builtStandIn() {
  auto p = platform::getEnv("ORVEL_STANDIN");
  if (!p || p->empty()) throw std::runtime_error("ORVEL_STANDIN is not set");
  return hostPath(*p);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

StandIn::StandIn() : dir_(tmp / "bin") {
  copyInto(dir_);
  env.set("PATH", dir_ + kPathSeparator + platform::getEnv("PATH").value_or(""));
  env.set("ORVEL_STANDIN_RECORD", tmp / "script.txt");
  env.set("ORVEL_STANDIN_FACTS", tmp / "facts.txt");
  env.set("ORVEL_STANDIN_STDOUT", std::nullopt);
  env.set("ORVEL_STANDIN_EXIT", std::nullopt);
  env.set("ORVEL_STANDIN_NOISE", std::nullopt);
  env.set("ORVEL_STANDIN_LOG", std::nullopt);
  env.set("ORVEL_STANDIN_ANSWERS", std::nullopt);
  env.set("ORVEL_STANDIN_TASKS", std::nullopt);
}

std::string StandIn::exe() const { return paths::join(dir_, "powershell.exe"); }

std::string StandIn::copyInto(const std::string& folder) {
  makeDir(folder);
  const std::string target = paths::join(folder, "powershell.exe");
  std::filesystem::copy_file(native(builtStandIn()), native(target),
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

void StandIn::answer(const std::string& out, int exitCode) {
  writeAll(tmp / "stdout.bin", out);
  env.set("ORVEL_STANDIN_STDOUT", tmp / "stdout.bin");
  env.set("ORVEL_STANDIN_EXIT", std::to_string(exitCode));
}

void StandIn::noise(std::size_t bytes) { env.set("ORVEL_STANDIN_NOISE", std::to_string(bytes)); }

void StandIn::logScripts() {
  makeDir(tmp / "log");
  env.set("ORVEL_STANDIN_LOG", tmp / "log");
}

std::vector<std::string> StandIn::loggedScripts() const {
  std::vector<std::string> out;
  for (int i = 1;; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.ps1", i);
    const std::string file = paths::join(tmp / "log", name);
    if (!exists(file)) return out;
    out.push_back(readAll(file));
  }
}

void StandIn::answerWhen(const std::string& marker, const std::string& out, int exitCode) {
  makeDir(tmp / "answers");
  writeAll(paths::join(tmp / "answers", marker + ".out"), out);
  writeAll(paths::join(tmp / "answers", marker + ".exit"), std::to_string(exitCode));
  env.set("ORVEL_STANDIN_ANSWERS", tmp / "answers");
}

std::string StandIn::keepTasks() {
  makeDir(tmp / "tasks");
  env.set("ORVEL_STANDIN_TASKS", tmp / "tasks");
  return tmp / "tasks";
}

std::string StandIn::taskFile(const std::string& name) const { return paths::join(tmp / "tasks", name + ".json"); }

bool StandIn::ran() const { return exists(tmp / "facts.txt"); }

std::string StandIn::script() const { return readAll(tmp / "script.txt"); }

std::string StandIn::fact(const std::string& key) const {
  for (const auto& line : lines(readAll(tmp / "facts.txt"))) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

std::vector<std::string> StandIn::args() const {
  std::vector<std::string> out;
  for (const auto& line : lines(readAll(tmp / "facts.txt"))) {
    if (line.rfind("arg=", 0) == 0) out.push_back(line.substr(4));
  }
  return out;
}

void StandIn::clear() {
  std::error_code ec;
  std::filesystem::remove(native(tmp / "facts.txt"), ec);
  std::filesystem::remove(native(tmp / "script.txt"), ec);
}

}  // namespace orvel::test
