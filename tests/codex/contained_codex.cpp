#include "codex/contained_codex.h"

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "platform/platform.h"

namespace orvel::test {
namespace {

std::string codexCommand() { return platform::getEnv("ORVEL_CODEX").value_or(""); }

}  // namespace

std::string codexMissing() {
  const std::string codex = codexCommand();
  if (codex.empty()) return "ORVEL_CODEX is not set (the test runner names the Codex CLI there)";
  if (!exists(codex)) {
    return "the Codex CLI is not installed (no " + codex + "): run ./dev setup, which puts npm @openai/codex " +
           kCodexVersion + " into tools/.cache/codex";
  }
  const Outcome v = ContainedCodex().codex({"--version"}, 30);
  if (v.exitCode != 0 || v.out != std::string("codex-cli ") + kCodexVersion + "\n") {
    return codex + " is not Codex " + kCodexVersion + " (--version gave \"" + v.out + "\", exit code " +
           std::to_string(v.exitCode) + "): run ./dev setup";
  }
  return "";
}

ContainedCodex::ContainedCodex() {
  const std::string xdg = root_ / "xdg";
  codexHome_ = root_ / "codex-home";
  workDir_ = root_ / "work";
  env_ = {
      {"HOME", root_ / "home"},
      {"CODEX_HOME", codexHome_},
      {"TMPDIR", root_ / "tmp"},
      {"XDG_CONFIG_HOME", paths::join(xdg, "config")},
      {"XDG_DATA_HOME", paths::join(xdg, "data")},  // also where the product keeps its sealing key
      {"XDG_CACHE_HOME", paths::join(xdg, "cache")},
      {"XDG_STATE_HOME", paths::join(xdg, "state")},
      {"XDG_RUNTIME_DIR", paths::join(xdg, "runtime")},
      {"NO_PROXY", "127.0.0.1,localhost"},
      {"no_proxy", "127.0.0.1,localhost"},
      // Nothing from the machine's own Codex or OpenAI setup may take part.
      {"OPENAI_API_KEY", std::nullopt},
      {"OPENAI_BASE_URL", std::nullopt},
      {"CODEX_API_KEY", std::nullopt},
      {"RUST_LOG", std::nullopt},
  };
  for (const char* folder : {"HOME", "CODEX_HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    for (const auto& [name, value] : env_) {
      if (name == folder) makeDir(*value);
    }
  }
  makeDir(workDir_);
}

Outcome ContainedCodex::run(const std::string& program, const std::vector<std::string>& args,
                            const std::optional<std::string>& input, int seconds) const {
  std::vector<std::string> bounded = {"--kill-after=5", std::to_string(seconds), program};
  bounded.insert(bounded.end(), args.begin(), args.end());
  return runProcess("/usr/bin/timeout", bounded, input, env_, workDir_);
}

void ContainedCodex::withoutCodexHome() {
  for (auto& [name, value] : env_) {
    if (name == "CODEX_HOME") value = std::nullopt;
  }
}

Outcome ContainedCodex::codex(const std::vector<std::string>& args, int seconds) const {
  return run(codexCommand(), args, std::nullopt, seconds);
}

std::string gatewayCatalog() {
  static const std::string body = [] {
    const Outcome o = ContainedCodex().codex({"debug", "models", "--bundled"}, 30);
    const nlohmann::json bundled = nlohmann::json::parse(o.out, nullptr, false);
    if (o.exitCode != 0 || !bundled.is_object() || !bundled.contains("models") || !bundled["models"].is_array() ||
        bundled["models"].empty()) {
      return std::string();
    }
    nlohmann::json models = bundled["models"];
    bool haveTarget = false;
    for (const auto& m : models) haveTarget = haveTarget || m.value("slug", "") == "gpt-6.2-astra";
    if (!haveTarget) {
      nlohmann::json target = models.front();
      target["slug"] = "gpt-6.2-astra";
      target["display_name"] = "GPT-6.2-Astra";
      models.push_back(target);
    }
    nlohmann::json data = nlohmann::json::array();
    for (const auto& m : models) data.push_back({{"id", m.value("slug", "")}});
    return nlohmann::json{{"data", data}, {"models", models}}.dump();
  }();
  return body;
}

}  // namespace orvel::test
