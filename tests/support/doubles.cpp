#include "support/doubles.h"

#include "platform/platform.h"

namespace orvel::test {

Result<std::string> TestRandom::bytes(std::size_t count) {
  if (fail) return Error("random source failed");
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>(next_++);
  return out;
}

std::optional<std::string> TestEnvironment::get(const std::string& name) {
  const auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

Result<std::string> TestEnvironment::userHome() {
  if (!home) return Error("user home directory unknown");
  return *home;
}

Result<std::string> TestEnvironment::expand(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      break;
    }
    const auto value = get(std::string(text.substr(open + 1, close - open - 1)));
    out += value ? *value : std::string(text.substr(open, close - open + 1));
    i = close + 1;
  }
  return out;
}

Result<std::string> TestEnvironment::executablePath() {
  if (!exe) return Error("executable path unknown");
  return *exe;
}

Result<std::optional<std::string>> TestEnvironment::persistent(const std::string& name,
                                                                platform::EnvironmentScope scope) {
  if (persistentFails) return Error("the persistent environment cannot be read");
  const auto& values = scope == platform::EnvironmentScope::user ? persistentUser : persistentMachine;
  const auto it = values.find(name);
  if (it == values.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<std::string> ScriptedRunner::run(std::string_view script) {
  scripts.emplace_back(script);
  for (const auto& [marker, answer] : rules_) {
    if (script.find(marker) != std::string_view::npos) return answer;
  }
  return fallback;
}

void ScriptedRunner::on(const std::string& marker, Result<std::string> answer) {
  for (auto& rule : rules_) {
    if (rule.first == marker) {
      rule.second = std::move(answer);
      return;
    }
  }
  rules_.emplace_back(marker, std::move(answer));
}

std::vector<std::string> ScriptedRunner::ran(const std::string& marker) const {
  std::vector<std::string> out;
  for (const auto& s : scripts) {
    if (s.find(marker) != std::string::npos) out.push_back(s);
  }
  return out;
}

TestContext::TestContext(platform::Disk& disk)
    : ctx{disk, clock, random, env, scripts, notifier, platform::Endpoint{"http://127.0.0.1:1", 3000, {}}} {}

}  // namespace orvel::test
