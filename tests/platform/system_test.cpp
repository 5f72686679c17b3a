#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/platform.h"

namespace orvel::platform {
namespace {

TEST(System, ExecutablePathIsThisProgram) {
  auto exe = executablePath();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(paths::isAbsolute(*exe));
  EXPECT_NE(exe->find("platform_test"), std::string::npos) << *exe;
}

TEST(System, ExpandEnvironmentLeavesUndefinedNamesAlone) {
  auto home = userHome();
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(expandEnvironment("%ORVEL_SURELY_UNDEFINED%\\x"), "%ORVEL_SURELY_UNDEFINED%\\x");
  EXPECT_EQ(expandEnvironment("no references"), "no references");
  EXPECT_EQ(expandEnvironment("50%"), "50%");
  const auto path = getEnv("PATH");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(expandEnvironment("[%PATH%]"), "[" + *path + "]");
  EXPECT_EQ(expandEnvironment("%NOPE%PATH%"), "%NOPE%PATH%");
  EXPECT_EQ(expandEnvironment("%NOPE%%PATH%"), "%NOPE%" + *path);
}

TEST(System, MakeAbsoluteUsesTheCurrentDirectory) {
  auto here = paths::makeAbsolute(".");
  ASSERT_TRUE(here.ok());
  EXPECT_TRUE(paths::isAbsolute(*here));
  auto rel = paths::makeAbsolute("a/./b/../c");
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(*rel, paths::join(*here, "a/c"));
  EXPECT_FALSE(paths::makeAbsolute(std::string("a\0b", 3)).ok());
}

TEST(System, RandomNumbersDiffer) { EXPECT_NE(randomNumber(), randomNumber()); }

}  // namespace
}  // namespace orvel::platform
