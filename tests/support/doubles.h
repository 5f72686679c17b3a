// Test doubles for what operations get through their context: a clock the test sets, random
// bytes that can fail, an environment of its own, a script runner that answers as told and
// records every script, and a notifier that records instead of showing. TestContext puts them
// together with the real disk (or any other) and a gateway address.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/context.h"

namespace orvel::test {

class TestClock final : public platform::Clock {
 public:
  std::int64_t now() override { return now_; }
  void set(std::int64_t seconds) { now_ = seconds; }
  void advance(std::int64_t seconds) { now_ += seconds; }

 private:
  std::int64_t now_ = 1765800000;  // 2025-12-15T12:00:00Z
};

class TestRandom final : public platform::Random {
 public:
  Result<std::string> bytes(std::size_t count) override;
  bool fail = false;  // every draw fails while set

 private:
  unsigned char next_ = 0;
};

// Variables of its own; unset names fall back to nothing (not to the process). The user's home,
// the executable path and the expansion follow the same values.
class TestEnvironment final : public platform::Environment {
 public:
  std::optional<std::string> get(const std::string& name) override;
  Result<std::string> userHome() override;
  Result<std::string> expand(std::string_view text) override;
  Result<std::string> executablePath() override;
  Result<std::optional<std::string>> persistent(const std::string& name, platform::EnvironmentScope scope) override;

  std::map<std::string, std::string> vars;
  // The persistent values, by variable name; reading them fails while `persistentFails`.
  std::map<std::string, std::string> persistentUser, persistentMachine;
  bool persistentFails = false;
  std::optional<std::string> home;       // nullopt: the home cannot be found
  std::optional<std::string> exe;        // nullopt: the executable path cannot be found
};

// Answers each script with the first rule whose marker the script contains (else the default),
// and records every script it was given.
class ScriptedRunner final : public script::Runner {
 public:
  Result<std::string> run(std::string_view script) override;

  // A script containing `marker` gets this answer (an output, or an error); a marker given again
  // changes its answer.
  void on(const std::string& marker, Result<std::string> answer);
  Result<std::string> fallback = std::string();
  std::vector<std::string> scripts;  // every script run, in order
  // The scripts that contain `marker`.
  std::vector<std::string> ran(const std::string& marker) const;

 private:
  std::vector<std::pair<std::string, Result<std::string>>> rules_;
};

class RecordingNotifier final : public Notifier {
 public:
  void show(std::string_view message) override { shown.emplace_back(message); }
  void alert(std::string_view message) override { alerts.emplace_back(message); }
  std::vector<std::string> shown;
  std::vector<std::string> alerts;
};

// A whole context of doubles over a disk (the real one unless given).
struct TestContext {
  explicit TestContext(platform::Disk& disk = platform::systemDisk());
  TestClock clock;
  TestRandom random;
  TestEnvironment env;
  ScriptedRunner scripts;
  RecordingNotifier notifier;
  Context ctx;
};

}  // namespace orvel::test
