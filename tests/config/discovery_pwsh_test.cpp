// The script that reads the persistent CODEX_HOME values, under PowerShell's own parser, and run
// by the real PowerShell as the runner of configuredHomes. PowerShell on Linux keeps no User or
// Machine values, so the run answers [null,null].
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/discovery.h"
#include "platform/paths.h"
#include "support/doubles.h"
#include "support/env.h"
#include "support/process.h"
#include "support/ps_parse.h"
#include "support/temp_dir.h"

namespace orvel::config {
namespace {

TEST(PersistentHomesScript, Parses) {
  const auto parsed = test::psParse({kPersistentHomesScript});
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].errors, std::vector<std::string>{});
  EXPECT_EQ(parsed[0].valuesOf("SingleQuoted"),
            (std::vector<std::string>{"Stop", "CODEX_HOME", "User", "CODEX_HOME", "Machine"}));
  EXPECT_EQ(parsed[0].commands, std::vector<std::string>{"ConvertTo-Json"});
}

// Runs each script with the installed PowerShell.
class PwshRunner final : public script::Runner {
 public:
  Result<std::string> run(std::string_view script) override {
    const test::Outcome o = test::runProcess(test::pwshProgram(), {"-NoProfile", "-NonInteractive", "-Command", "-"},
                                             std::string(script), {{"NO_COLOR", "1"}, {"POWERSHELL_TELEMETRY_OPTOUT", "1"}});
    if (o.exitCode != 0) return Error("PowerShell exited with code " + std::to_string(o.exitCode));
    return o.out;
  }
};

TEST(PersistentHomesScript, RunsAndAnswersTwoNulls) {
  test::TempDir tmp;
  test::TestContext doubles;
  PwshRunner pwsh;
  Context ctx{doubles.ctx.disk, doubles.clock, doubles.random, platform::systemEnvironment(), pwsh,
              doubles.notifier, doubles.ctx.gateway};
  test::ScopedEnv env;
  env.set("HOME", tmp / "user");
  env.set("CODEX_HOME", std::nullopt);
  auto r = configuredHomes(ctx, tmp / "current");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, (std::vector<std::string>{paths::join(tmp / "user", ".codex"), tmp / "current"}));
}

}  // namespace
}  // namespace orvel::config
