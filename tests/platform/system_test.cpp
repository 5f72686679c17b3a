#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/platform.h"
#include "support/env.h"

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
  const auto expand = [](std::string_view text) { return expandEnvironment(text).value(); };
  EXPECT_EQ(expand("%ORVEL_SURELY_UNDEFINED%\\x"), "%ORVEL_SURELY_UNDEFINED%\\x");
  EXPECT_EQ(expand("no references"), "no references");
  EXPECT_EQ(expand("50%"), "50%");
  const auto path = getEnv("PATH");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(expand("[%PATH%]"), "[" + *path + "]");
  EXPECT_EQ(expand("%NOPE%PATH%"), "%NOPE%PATH%");
  EXPECT_EQ(expand("%NOPE%%PATH%"), "%NOPE%" + *path);
}

TEST(System, ExpandEnvironmentRefusesNulAndResultsPastTheWindowsBuffer) {
  EXPECT_FALSE(expandEnvironment(std::string("a\0b", 3)).ok());
  // The buffer holds 32,768 UTF-16 units with the terminating NUL: 32,767 characters fit.
  test::ScopedEnv env;
  env.set("ORVEL_TEST_HALF", std::string(16383, 'h'));
  auto fits = expandEnvironment("%ORVEL_TEST_HALF%%ORVEL_TEST_HALF%x");
  ASSERT_TRUE(fits.ok()) << fits.error().message();
  EXPECT_EQ(fits->size(), 32767u);
  EXPECT_FALSE(expandEnvironment("%ORVEL_TEST_HALF%%ORVEL_TEST_HALF%xy").ok());
  // Counted in UTF-16 units, not bytes: 16,383 Chinese characters are 49,149 bytes but fit.
  std::string chinese;
  for (int i = 0; i < 16383; ++i) chinese += "中";
  env.set("ORVEL_TEST_WIDE", chinese);
  EXPECT_TRUE(expandEnvironment("%ORVEL_TEST_WIDE%").ok());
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

TEST(System, RandomSourceGivesFreshBytes) {
  EXPECT_NE(randomNumber().value(), randomNumber().value());
  auto a = randomBytes(16);
  auto b = randomBytes(16);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 16u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(randomBytes(0).value(), "");
}

}  // namespace
}  // namespace orvel::platform
