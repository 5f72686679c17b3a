// The stand-in's persistent environment: a file per variable in the user's folder for it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace orvel::platform {
namespace {

TEST(PersistentVariable, TheStandInKeepsAFilePerVariable) {
  test::TempDir t;
  test::ScopedEnv env;
  env.set("HOME", t.path());
  const std::string folder = t / ".config/orvel-connect/environment";
  const std::string kError = "<error>";

  auto none = persistentVariable("CODEX_HOME", EnvironmentScope::user);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_EQ(*none, std::nullopt) << "no folder: no value";

  test::makeDir(folder);
  test::writeAll(folder + "/ORVEL_T_VALUE", "/srv/codex %NOT_EXPANDED%");
  test::writeAll(folder + "/ORVEL_T_EMPTY", "");
  test::makeDir(folder + "/ORVEL_T_FOLDER");
  ASSERT_EQ(::symlink((folder + "/ORVEL_T_VALUE").c_str(), (folder + "/ORVEL_T_LINK").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder + "/ORVEL_T_PIPE").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::optional<std::string> expected;
  } cases[] = {
      {"ORVEL_T_VALUE", "/srv/codex %NOT_EXPANDED%"},
      {"ORVEL_T_EMPTY", ""},
      {"ORVEL_T_MISSING", std::nullopt},
      {"ORVEL_T_FOLDER", kError},
      {"ORVEL_T_LINK", kError},
      {"ORVEL_T_PIPE", kError},
      {"../environment/ORVEL_T_VALUE", kError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = persistentVariable(c.name, EnvironmentScope::user);
    if (c.expected == kError) {
      EXPECT_FALSE(read);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, c.expected);
  }
  // The machine's values are elsewhere: the user's file is not one of them.
  auto machine = persistentVariable("ORVEL_T_VALUE", EnvironmentScope::machine);
  ASSERT_TRUE(machine) << machine.error().message();
  EXPECT_EQ(*machine, std::nullopt);
}

}  // namespace
}  // namespace orvel::platform
