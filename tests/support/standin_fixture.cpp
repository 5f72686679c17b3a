#include "support/standin_fixture.h"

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
