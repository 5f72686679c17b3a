// What the stand-in reads of a script: the values of `$name = '...'` and `$exe = '...'`, the
// `-Argument` and `-Description` literals, and the text after New-ScheduledTaskTrigger,
// New-ScheduledTaskPrincipal and New-ScheduledTaskSettingsSet, as written. It does not evaluate
// the scripts' conditions: it applies the check's conditions itself to the stored task, so a test
// that edits the file sees the check fail as Task Scheduler would. Letter case is folded for
// ASCII only. The scripts' own logic is tested under PowerShell (tests/task).
#include "tasks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvel::standin {
namespace {

using nlohmann::json;

std::filesystem::path native(const std::string& p) { return std::filesystem::path(std::u8string(p.begin(), p.end())); }

// The single quotes PowerShell accepts: ' and U+2018 to U+201B. Gives the length of the one at i, or 0.
std::size_t quoteAt(const std::string& s, std::size_t i) {
  if (i < s.size() && s[i] == '\'') return 1;
  if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto c = static_cast<unsigned char>(s[i + 2]);
    if (c >= 0x98 && c <= 0x9B) return 3;
  }
  return 0;
}

// The value of the single-quoted literal starting at i (a doubled quote stands for one); sets
// `end` past it. nullopt when no literal starts there or it is not closed.
std::optional<std::string> literalAt(const std::string& s, std::size_t i, std::size_t* end = nullptr) {
  std::size_t q = quoteAt(s, i);
  if (!q) return std::nullopt;
  std::string value;
  for (i += q; i < s.size();) {
    q = quoteAt(s, i);
    if (!q) {
      value += s[i++];
      continue;
    }
    const std::size_t next = quoteAt(s, i + q);
    if (!next) {
      if (end) *end = i + q;
      return value;
    }
    value += s.substr(i + q, next);
    i += q + next;
  }
  return std::nullopt;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    std::string line = s.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

// The literal assigned on the line that starts with `start` ("$name = ").
std::optional<std::string> assigned(const std::string& script, const std::string& start) {
  for (const auto& line : lines(script)) {
    if (line.rfind(start, 0) == 0) return literalAt(line, start.size());
  }
  return std::nullopt;
}

// The literal that follows `option` ("-Argument ") anywhere in the script.
std::optional<std::string> after(const std::string& script, const std::string& option) {
  const std::size_t at = script.find(option);
  if (at == std::string::npos) return std::nullopt;
  return literalAt(script, at + option.size());
}

// The rest of each line after `command` ("New-ScheduledTaskTrigger ").
std::vector<std::string> argumentsOf(const std::string& script, const std::string& command) {
  std::vector<std::string> out;
  for (const auto& line : lines(script)) {
    const std::size_t at = line.find(command);
    if (at != std::string::npos) out.push_back(line.substr(at + command.size()));
  }
  return out;
}

// What the script prints: every line that is only a single-quoted literal, as PowerShell on Windows
// ends it; an indented one (inside a condition) only when `inside` holds, in place of the condition.
std::string printed(const std::string& script, bool inside = false) {
  std::string out;
  for (const auto& line : lines(script)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || (start > 0 && !inside)) continue;
    std::size_t end = 0;
    const auto value = literalAt(line, start, &end);
    if (value && end == line.size()) out += *value + "\r\n";
  }
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

bool contains(const std::string& text, const std::string& part) { return lower(text).find(lower(part)) != std::string::npos; }

bool safeName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

Answer failure(const std::string& message) { return {"", 1, message + "\n"}; }

Answer refused(const std::string& what) { return {"", 90, "stand-in: not a monitor task script it knows: " + what + "\n"}; }

std::optional<std::string> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Answer registerTask(const std::filesystem::path& file, const std::string& script, const std::string& name) {
  const auto exe = assigned(script, "$exe = ");
  const auto argument = after(script, "-Argument ");
  const auto description = after(script, "-Description ");
  const auto principal = argumentsOf(script, "New-ScheduledTaskPrincipal ");
  const auto settings = argumentsOf(script, "New-ScheduledTaskSettingsSet ");
  if (!exe || !argument || !description || script.find("-Execute $exe ") == std::string::npos || principal.size() != 1 ||
      settings.size() != 1) {
    return refused("register");
  }
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && script.find(" -Force") == std::string::npos) {
    return failure("Cannot create a file when that file already exists.");
  }
  const json task = {
      {"name", name},
      {"actions", json::array({{{"execute", *exe}, {"arguments", *argument}}})},
      {"triggers", argumentsOf(script, "New-ScheduledTaskTrigger ")},
      {"principal", principal[0]},
      {"settings", settings[0]},
      {"description", *description},
      {"state", "Ready"},
  };
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << task.dump(2) << "\n";
  out.close();
  if (!out) return failure("stand-in: cannot write the task file");
  return {printed(script), 0, ""};
}

// The conditions of the real check, applied to the stored task.
bool intact(const json& t, const std::string& exe) {
  const auto& actions = t.at("actions");
  if (!actions.is_array() || actions.size() != 1) return false;
  if (lower(actions[0].at("execute").get<std::string>()) != lower(exe)) return false;
  if (lower(actions[0].at("arguments").get<std::string>()) != "--watch") return false;
  if (lower(t.at("state").get<std::string>()) == "disabled") return false;
  if (!t.at("triggers").is_array() || t.at("triggers").size() < 2) return false;
  const auto principal = t.at("principal").get<std::string>();
  return contains(principal, "-RunLevel Limited") && contains(principal, "-LogonType Interactive");
}

Answer checkTask(const std::filesystem::path& file, const std::string& script, const std::string& name) {
  const auto exe = assigned(script, "$exe = ");
  if (!exe) return refused("check");
  const auto text = readFile(file);
  if (!text) return failure("No MSFT_ScheduledTask objects found with property 'TaskName' equal to '" + name + "'.");
  const json task = json::parse(*text, nullptr, false);
  bool ok = false;
  if (!task.is_discarded()) {
    try {
      ok = intact(task, *exe);
    } catch (const json::exception&) {
      ok = false;  // a field missing or of another type: not the task that was registered
    }
  }
  if (!ok) return failure("Monitor settings changed");
  return {printed(script), 0, ""};
}

Answer removeTask(const std::filesystem::path& file, const std::string& script) {
  std::error_code ec;
  const bool existed = std::filesystem::remove(file, ec);
  if (ec) return failure("stand-in: cannot remove the task file");
  return {printed(script, existed), 0, ""};
}

}  // namespace

std::optional<Answer> taskScheduler(const std::string& dir, const std::string& script) {
  enum class Kind { Register, Check, Remove } kind;
  if (script.find("Register-ScheduledTask") != std::string::npos) {
    kind = Kind::Register;
  } else if (script.find("Get-ScheduledTask") != std::string::npos) {
    kind = Kind::Check;
  } else if (script.find("'Schedule.Service'") != std::string::npos) {
    kind = Kind::Remove;
  } else {
    return std::nullopt;
  }
  const auto name = assigned(script, "$name = ");
  if (!name || !safeName(*name)) return refused("no task name");
  const auto file = native(dir) / native(*name + ".json");
  switch (kind) {
    case Kind::Register: return registerTask(file, script, *name);
    case Kind::Check: return checkTask(file, script, *name);
    case Kind::Remove: return removeTask(file, script);
  }
  return std::nullopt;
}

}  // namespace orvel::standin
