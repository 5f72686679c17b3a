// The real Codex CLI (npm @openai/codex, put into tools/.cache/codex by ./dev setup), run inside
// one throwaway folder: its home, the user's home, the working folder, temporary files and the XDG
// folders all lie below it, so nothing Codex or the product writes lands anywhere else. The
// configuration written before a connect keeps Codex off the internet.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel::test {

// The Codex release these tests are written against.
inline constexpr char kCodexVersion[] = "0.169.0";

// What Codex 0.169.0 fetches from the internet when nothing stops it, and the switches that do:
// the update check (api.github.com), the plugin sync (api.github.com and chatgpt.com) and the
// usage analytics (ab.chatgpt.com). Under strace, `codex exec` with these looks up no host name.
// The last switch keeps the terminal interface from leaving its shared background server running
// (`codex exec` starts none either way).
inline constexpr char kOfflineConfig[] =
    "check_for_update_on_startup = false\n"
    "\n"
    "[analytics]\n"
    "enabled = false\n"
    "\n"
    "[features]\n"
    "plugins = false\n"
    "daemon_auto_start = false\n";

// Empty when the pinned Codex is installed; else why not, in one line.
std::string codexMissing();

class ContainedCodex {
 public:
  ContainedCodex();

  const std::string& codexHome() const { return codexHome_; }
  // The user's default Codex home (".codex" in the user's home folder), which Codex uses when
  // CODEX_HOME is not set.
  std::string defaultHome() const { return root_ / "home/.codex"; }
  // Later runs leave CODEX_HOME unset, so Codex reads the default home.
  void withoutCodexHome();
  const std::string& workDir() const { return workDir_; }

  // Runs a program with the folders above in its environment, killed after `seconds`.
  Outcome run(const std::string& program, const std::vector<std::string>& args,
              const std::optional<std::string>& input, int seconds) const;
  // Runs `codex ARGS...` from the working folder.
  Outcome codex(const std::vector<std::string>& args, int seconds = 60) const;

 private:
  TempDir root_;
  std::string codexHome_, workDir_;
  EnvChanges env_;
};

// The answer of the test gateway to the model list and to the catalog request in one body
// ({"data": [...], "models": [...]}): the catalog bundled with the installed Codex (`codex debug
// models --bundled`) plus gpt-6.2-astra, a copy of its first entry under that name. Empty when
// Codex could not give its catalog.
std::string gatewayCatalog();

}  // namespace orvel::test
