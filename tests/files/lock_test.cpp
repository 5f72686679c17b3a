#include <gtest/gtest.h>

#include "files/lock.h"
#include "files/safe_files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/links.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel::files {
namespace {

using test::TempDir;

Connector connectorFor(const std::string& home) { return {home, paths::join(home, kStateDirName)}; }

TEST(Lock, CreatesHomeAndStateDirectory) {
  TempDir t;
  const Connector c = connectorFor(t / "new/.codex");
  {
    auto held = lock(c, platform::systemDisk());
    ASSERT_TRUE(held.ok()) << held.error().message();
    EXPECT_EQ(test::listDir(c.stateDir), kLockFileName);
  }
  EXPECT_EQ(test::listDir(c.home), kStateDirName);
}

TEST(Lock, RefusedWhileHeldAndFreeAfterRelease) {
  TempDir t;
  const Connector c = connectorFor(t.path());
  auto first = lock(c, platform::systemDisk());
  ASSERT_TRUE(first.ok());
  auto second = lock(c, platform::systemDisk());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), kLockBusy);
  (*first)();
  auto third = lock(c, platform::systemDisk());
  EXPECT_TRUE(third.ok());
}

TEST(Lock, BadHomesAreRefusedAndNothingIsCreated) {
  TempDir t;
  auto relative = lock(connectorFor("relative/.codex"), platform::systemDisk());
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().message(), kHomeNotAbsolute);

  test::writeAll(t / "file-home", "");
  auto fileHome = lock(connectorFor(t / "file-home"), platform::systemDisk());
  ASSERT_FALSE(fileHome.ok());
  EXPECT_EQ(fileHome.error().message(), kHomeNotDirectory);

  test::makeDir(t / "home");
  test::writeAll(t / "home/orvel-connect", "a file where the state directory belongs");
  auto fileState = lock(connectorFor(t / "home"), platform::systemDisk());
  ASSERT_FALSE(fileState.ok());
  EXPECT_EQ(fileState.error().message(), kHomeNotDirectory);
  EXPECT_EQ(test::readAll(t / "home/orvel-connect"), "a file where the state directory belongs");

  test::makeDir(t / "home2/config.toml");
  auto dirConfig = lock(connectorFor(t / "home2"), platform::systemDisk());
  ASSERT_FALSE(dirConfig.ok());
  EXPECT_EQ(dirConfig.error().message(), kNotPlainFile);
  EXPECT_EQ(test::listDir(t / "home2"), "config.toml");
}

TEST(Lock, HomeThroughALinkIsRefused) {
  const std::string links = test::linkFixture();
  ASSERT_FALSE(links.empty());
  const std::string home = paths::join(links, "dirlink");
  auto held = lock(connectorFor(home), platform::systemDisk());
  ASSERT_FALSE(held.ok());
  // Natively the link is found on the way to config.toml; under Wine it is a reparse point,
  // which is not an ordinary directory.
  EXPECT_TRUE(held.error().message() == std::string(kPathHasLink) + paths::join(home, "config.toml") ||
              held.error().message() == kHomeNotDirectory)
      << held.error().message();
  EXPECT_EQ(test::listDir(paths::join(links, "real")), "file");
}

TEST(Lock, HeldByAnotherProcessUntilItIsKilled) {
  TempDir t;
  const std::string holder = *platform::getEnv("ORVEL_LOCK_HOLDER");
  test::Background first(holder, {t.path()}, t / "first.out");
  ASSERT_TRUE(first.waitForOutput("held\n")) << test::readAll(t / "first.out");

  auto second = test::runProcess(holder, {t.path(), "--release"});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, std::string(kLockBusy) + "\n");
  EXPECT_FALSE(lock(connectorFor(t.path()), platform::systemDisk()).ok());

  first.kill();
  auto third = test::runProcess(holder, {t.path(), "--release"});
  EXPECT_EQ(third.exitCode, 0);
  EXPECT_EQ(third.out, "held\n");
}

}  // namespace
}  // namespace orvel::files
