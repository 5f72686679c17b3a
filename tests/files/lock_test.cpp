/*
 * Checks that taking the operation lock creates and protects the state directory, shuts out a
 * second holder in the same process or another, and refuses unsuitable homes with the exact
 * message the user reads. The cases run on the real file system; one test puts a recording disk in
 * between, to see the order of lock's calls and to fail a chosen one. A hold lasts no longer than
 * the release object that lock returns, so the scopes in these tests decide whether the next
 * attempt can succeed. The last test drives a separate holder program, since only a killed process
 * shows that a hold ends without a release.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "files/lock.h"
#include "files/safe_files.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/links.h"
#include "support/pass_through_disk.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel::files {
namespace {

// The messages these tests expect, as the user reads them.
constexpr char kNotPlainFileText[] = "目标不是普通文件，未修改";
constexpr char kLockBusyText[] = "另一个配置或监控操作正在运行，未修改";
constexpr char kHomeNotDirectoryText[] = "配置目录不是普通目录，未修改";
constexpr char kPathHasLinkText[] = "路径含链接，未自动修改：";
constexpr char kHomeNotAbsoluteText[] = "配置目录必须是绝对路径";

using test::TempDir;

CodexHome codexHomeFor(const std::string& home) { return {home, paths::join(home, kStateDirName)}; }

// A disk that records what lock asks of it and fails the step it is told to; everything else
// reaches the real disk.
class LockDisk final : public test::PassThroughDisk {
 public:
  enum class Fail { nothing, protect, lockFile };
  explicit LockDisk(Fail fail) : PassThroughDisk(platform::systemDisk()), fail_(fail) {}
  Status createDirectories(const std::string& p) override {
    calls.push_back("createDirectories " + p);
    return PassThroughDisk::createDirectories(p);
  }
  Status protectDir(const std::string& d) override {
    calls.push_back("protectDir " + d);
    // The call is recorded before the fault, so a failed step still appears in the list, and the
    // real disk is not touched by it.
    if (fail_ == Fail::protect) return Error("protect failed");
    return PassThroughDisk::protectDir(d);
  }
  Result<platform::Release> lockFile(const std::string& p) override {
    calls.push_back("lockFile " + p);
    // This text must not reach the user: the test expects lock to replace it with its own busy
    // message, while a protection error passes through unchanged.
    if (fail_ == Fail::lockFile) return Error("sharing violation");
    return PassThroughDisk::lockFile(p);
  }
  std::vector<std::string> calls;

 private:
  Fail fail_;
};

// Compares whole call lists, so order counts: home, state directory, protection, then the lock
// file. When protection fails the list ends there, which shows that the lock file is not opened in
// an unprotected directory.
TEST(Lock, ProtectsTheStateDirectoryAndLocksThroughItsDisk) {
  TempDir t;
  const CodexHome c = codexHomeFor(t / "home");
  const std::string lockPath = paths::join(c.stateDir, "operation.lock");
  const struct {
    const char* name;
    LockDisk::Fail fail;
    const char* message;  // empty: taken
    std::vector<std::string> calls;
  } cases[] = {
      {"taken", LockDisk::Fail::nothing, "",
       {"createDirectories " + c.home, "createDirectories " + c.stateDir, "protectDir " + c.stateDir,
        "lockFile " + lockPath}},
      {"protection fails", LockDisk::Fail::protect, "protect failed",
       {"createDirectories " + c.home, "createDirectories " + c.stateDir, "protectDir " + c.stateDir}},
      {"lock file taken", LockDisk::Fail::lockFile, "另一个配置或监控操作正在运行，未修改",
       {"createDirectories " + c.home, "createDirectories " + c.stateDir, "protectDir " + c.stateDir,
        "lockFile " + lockPath}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LockDisk disk(k.fail);
    // The hold is dropped at the end of each round; otherwise the real lock of the first case
    // would still be in force for the attempts after the loop.
    auto held = lock(c, disk);
    EXPECT_EQ(held.ok() ? std::string() : held.error().message(), k.message);
    EXPECT_EQ(disk.calls, k.calls);
  }
  // Every hold protects the state directory again.
  LockDisk disk(LockDisk::Fail::nothing);
  { ASSERT_TRUE(lock(c, disk).ok()); }
  { ASSERT_TRUE(lock(c, disk).ok()); }
  // The directory already exists at the second hold, yet protectDir is expected again: two holds,
  // two calls.
  EXPECT_EQ(std::count(disk.calls.begin(), disk.calls.end(), "protectDir " + c.stateDir), 2);
}

TEST(Lock, CreatesHomeAndStateDirectory) {
  TempDir t;
  // Neither "new" nor ".codex" exists yet, so lock has to create the parents of the home as well.
  const CodexHome c = codexHomeFor(t / "new/.codex");
  {
    auto held = lock(c, platform::systemDisk());
    ASSERT_TRUE(held.ok()) << held.error().message();
    // Looked at while the lock is held: the lock file is the only thing in the state directory.
    EXPECT_EQ(test::listDir(c.stateDir), kLockFileName);
  }
  EXPECT_EQ(test::listDir(c.home), kStateDirName);
}

TEST(Lock, RefusedWhileHeldAndFreeAfterRelease) {
  TempDir t;
  const CodexHome c = codexHomeFor(t.path());
  // This object stays in scope to the end of the test, so it is the explicit call of the release
  // function further down, not its destruction, that lets the third attempt succeed.
  auto first = lock(c, platform::systemDisk());
  ASSERT_TRUE(first.ok());
  auto second = lock(c, platform::systemDisk());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), kLockBusyText);
  (*first)();
  auto third = lock(c, platform::systemDisk());
  EXPECT_TRUE(third.ok());
}

TEST(Lock, BadHomesAreRefusedAndNothingIsCreated) {
  TempDir t;
  auto relative = lock(codexHomeFor("relative/.codex"), platform::systemDisk());
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().message(), kHomeNotAbsoluteText);

  test::writeAll(t / "file-home", "");
  auto fileHome = lock(codexHomeFor(t / "file-home"), platform::systemDisk());
  ASSERT_FALSE(fileHome.ok());
  EXPECT_EQ(fileHome.error().message(), kHomeNotDirectoryText);

  test::makeDir(t / "home");
  // The name of the state directory is occupied by a file. It gets the same message as a bad home,
  // and its contents must survive the refusal.
  test::writeAll(t / "home/orvel-connect", "a file where the state directory belongs");
  auto fileState = lock(codexHomeFor(t / "home"), platform::systemDisk());
  ASSERT_FALSE(fileState.ok());
  EXPECT_EQ(fileState.error().message(), kHomeNotDirectoryText);
  EXPECT_EQ(test::readAll(t / "home/orvel-connect"), "a file where the state directory belongs");

  // A directory named config.toml makes the home unsuitable too. The listing afterwards holds no
  // state directory, so this check has to come before anything is created.
  test::makeDir(t / "home2/config.toml");
  auto dirConfig = lock(codexHomeFor(t / "home2"), platform::systemDisk());
  ASSERT_FALSE(dirConfig.ok());
  EXPECT_EQ(dirConfig.error().message(), paths::join(t / "home2", "config.toml") + "：" + kNotPlainFileText);
  EXPECT_EQ(test::listDir(t / "home2"), "config.toml");
}

TEST(Lock, HomeThroughALinkIsRefused) {
  const std::string links = test::linkFixture();
  ASSERT_FALSE(links.empty());
  const std::string home = paths::join(links, "dirlink");
  auto held = lock(codexHomeFor(home), platform::systemDisk());
  ASSERT_FALSE(held.ok());
#ifdef _WIN32
  // Under Wine the link is a reparse point, which is not an ordinary directory.
  EXPECT_EQ(held.error().message(), kHomeNotDirectoryText);
#else
  // Natively the link is found on the way to config.toml.
  EXPECT_EQ(held.error().message(), std::string(kPathHasLinkText) + paths::join(home, "config.toml"));
#endif
  // The folder behind the link still holds only its own file: no state directory was created
  // through the link.
  EXPECT_EQ(test::listDir(paths::join(links, "real")), "file");
}

TEST(Lock, HeldByAnotherProcessUntilItIsKilled) {
  TempDir t;
  // The path of the holder program comes from the environment, so ORVEL_LOCK_HOLDER has to be set
  // before this test runs.
  const std::string holder = *platform::getEnv("ORVEL_LOCK_HOLDER");
  test::Background first(holder, {t.path()}, t / "first.out");
  // Waiting for the output makes sure the first process really has the lock; without it the second
  // could start sooner and win.
  ASSERT_TRUE(first.waitForOutput("held\n")) << test::readAll(t / "first.out");

  // With --release a holder that gets the lock exits at once. Without it, an attempt that wrongly
  // succeeded would sleep forever and hang the test.
  auto second = test::runProcess(holder, {t.path(), "--release"});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, std::string(kLockBusyText) + "\n");
  EXPECT_FALSE(lock(codexHomeFor(t.path()), platform::systemDisk()).ok());

  // A killed process runs no destructors, so the third holder can succeed only if the system
  // itself ends the hold.
  first.kill();
  auto third = test::runProcess(holder, {t.path(), "--release"});
  EXPECT_EQ(third.exitCode, 0);
  EXPECT_EQ(third.out, "held\n");
}

}  // namespace
}  // namespace orvel::files
