#include "support/ps_parse.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel::test {

std::vector<std::string> PsParsed::valuesOf(const std::string& kind) const {
  std::vector<std::string> out;
  for (const auto& s : strings) {
    if (s.kind == kind) out.push_back(s.value);
  }
  return out;
}

std::string pwshProgram() { return sourcePath("tools/.cache/pwsh/pwsh"); }

std::vector<PsParsed> psParse(const std::vector<std::string>& scripts) {
  TempDir io;
  writeAll(io / "in.json", nlohmann::json(scripts).dump());
  const Outcome run = runProcess(sourcePath("tools/ps-parse"), {"--batch", io / "in.json", io / "out.json"});
  if (run.exitCode != 0) {
    throw std::runtime_error("tools/ps-parse failed (exit " + std::to_string(run.exitCode) + "): " + run.err);
  }
  const auto results = nlohmann::json::parse(readAll(io / "out.json"));
  if (!results.is_array() || results.size() != scripts.size()) {
    throw std::runtime_error("tools/ps-parse gave " + std::to_string(results.size()) + " results for " +
                             std::to_string(scripts.size()) + " scripts");
  }
  std::vector<PsParsed> out;
  for (const auto& r : results) {
    PsParsed p;
    for (const auto& e : r.at("errors")) {
      p.errors.push_back(std::to_string(e.at("line").get<int>()) + ":" + std::to_string(e.at("column").get<int>()) +
                         ": " + e.at("message").get<std::string>());
    }
    for (const auto& s : r.at("strings")) p.strings.push_back({s.at("kind"), s.at("value")});
    for (const auto& c : r.at("commands")) p.commands.push_back(c.is_null() ? std::string() : c.get<std::string>());
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace orvel::test
