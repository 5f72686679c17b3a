// The file interface's contracts, the same on the Windows build (under Wine) and the stand-in.
#include <gtest/gtest.h>

#include "platform/disk.h"
#include "platform/paths.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace orvel::platform {
namespace {

using test::TempDir;

TEST(Disk, ExamineNeverFollowsLinks) {
  TempDir t;
  test::writeAll(t / "file", "x");
  test::makeDir(t / "dir");
  Disk& d = systemDisk();
  EXPECT_EQ(*d.examine(t / "file"), FileKind::regular);
  EXPECT_EQ(*d.examine(t / "dir"), FileKind::directory);
  EXPECT_EQ(*d.examine(t / "nothing"), FileKind::missing);
  EXPECT_EQ(*d.examine(t / "nothing/below"), FileKind::missing);

  const std::string links = test::linkFixture();
  ASSERT_FALSE(links.empty());
  auto dirLink = d.examine(paths::join(links, "dirlink"));
  ASSERT_TRUE(dirLink.ok()) << dirLink.error().message();
  // A directory link is never a plain directory: natively a symlink, under Wine a reparse point.
  EXPECT_TRUE(*dirLink == FileKind::symlink || *dirLink == FileKind::reparse);
  EXPECT_EQ(*d.examine(paths::join(links, "real")), FileKind::directory);
}

TEST(Disk, ReadFileLimitAndErrors) {
  TempDir t;
  test::writeAll(t / "f", std::string("a\0b\xEF\xBB\xBF", 6));
  Disk& d = systemDisk();
  EXPECT_EQ(*d.readFile(t / "f"), std::string("a\0b\xEF\xBB\xBF", 6));
  EXPECT_EQ(*d.readFile(t / "f", 2), std::string("a\0", 2));
  EXPECT_EQ(*d.readFile(t / "f", 0), "");

  auto missing = d.readFile(t / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().notFound());
  auto missingDir = d.readFile(t / "no/such/file");
  ASSERT_FALSE(missingDir.ok());
  EXPECT_TRUE(missingDir.error().notFound());

  test::makeDir(t / "dir");
  auto dir = d.readFile(t / "dir");
  ASSERT_FALSE(dir.ok());
  EXPECT_FALSE(dir.error().notFound());
}

TEST(Disk, CreateExclusiveRefusesAnExistingName) {
  TempDir t;
  Disk& d = systemDisk();
  auto f = d.createExclusive(t / "new");
  ASSERT_TRUE(f.ok()) << f.error().message();
  ASSERT_TRUE((*f)->setMode(0600).ok());
  ASSERT_TRUE((*f)->write("hello").ok());
  ASSERT_TRUE((*f)->flush().ok());
  ASSERT_TRUE((*f)->close().ok());
  EXPECT_EQ(test::readAll(t / "new"), "hello");
  EXPECT_FALSE(d.createExclusive(t / "new").ok());
  EXPECT_EQ(test::readAll(t / "new"), "hello");
}

TEST(Disk, ReplaceRemoveAndCreateDirectories) {
  TempDir t;
  Disk& d = systemDisk();
  test::writeAll(t / "a", "new");
  test::writeAll(t / "b", "old");
  ASSERT_TRUE(d.replaceFile(t / "a", t / "b").ok());
  EXPECT_EQ(test::readAll(t / "b"), "new");
  EXPECT_FALSE(test::exists(t / "a"));
  ASSERT_TRUE(d.removeFile(t / "b").ok());
  EXPECT_FALSE(test::exists(t / "b"));
  EXPECT_FALSE(d.removeFile(t / "b").ok());

  ASSERT_TRUE(d.createDirectories(t / "x/y/z").ok());
  EXPECT_EQ(*d.examine(t / "x/y/z"), FileKind::directory);
  EXPECT_TRUE(d.createDirectories(t / "x/y/z").ok());
  test::writeAll(t / "file", "");
  EXPECT_FALSE(d.createDirectories(t / "file").ok());
  EXPECT_FALSE(d.createDirectories(t / "file/below").ok());
}

TEST(Disk, PathsHoldingNulAreRefusedNotCut) {
  TempDir t;
  test::writeAll(t / "f", "keep");
  const std::string withNul = (t / "f") + std::string("\0.new", 5);
  Disk& d = systemDisk();
  EXPECT_FALSE(d.examine(withNul).ok());
  EXPECT_FALSE(d.readFile(withNul).ok());
  EXPECT_FALSE(d.createExclusive(withNul).ok());
  EXPECT_FALSE(d.replaceFile(withNul, t / "f").ok());
  EXPECT_FALSE(d.replaceFile(t / "f", withNul).ok());
  EXPECT_FALSE(d.removeFile(withNul).ok());
  EXPECT_FALSE(d.createDirectories(withNul).ok());
  EXPECT_EQ(test::readAll(t / "f"), "keep");
}

}  // namespace
}  // namespace orvel::platform
