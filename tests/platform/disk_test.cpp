// The file interface's contracts, the same on the Windows build (under Wine) and the stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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
  // A directory link is never a plain directory.
#ifdef _WIN32
  // Wine shows a Unix directory symlink as a reparse point that is not a Windows symbolic link.
  EXPECT_EQ(*dirLink, FileKind::reparse);
#else
  EXPECT_EQ(*dirLink, FileKind::symlink);
#endif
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

TEST(Disk, ListDirectoryGivesKindSizeAndTimeWithoutFollowingLinks) {
  TempDir t;
  test::writeAll(t / "five", "12345");
  test::writeAll(t / "empty", "");
  test::makeDir(t / "sub");
  test::writeAll(t / "sub/inner", "not listed");
  Disk& d = systemDisk();
  auto listed = d.listDirectory(t.path());
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  std::map<std::string, DirEntry> byName;
  for (const DirEntry& e : *listed) byName[e.name] = e;
  ASSERT_EQ(byName.size(), 3u) << "no \".\", no \"..\", nothing below";
  EXPECT_EQ(byName["five"].kind, FileKind::regular);
  EXPECT_EQ(byName["five"].size, 5);
  EXPECT_EQ(byName["empty"].kind, FileKind::regular);
  EXPECT_EQ(byName["empty"].size, 0);
  EXPECT_EQ(byName["sub"].kind, FileKind::directory);
  // Last-write times are real times: after 2020-01-01 and before 2100-01-01.
  for (const auto& [name, e] : byName) {
    EXPECT_GT(e.modified, 1577836800LL * 1000000000LL) << name;
    EXPECT_LT(e.modified, 4102444800LL * 1000000000LL) << name;
  }

  auto links = d.listDirectory(test::linkFixture());
  ASSERT_TRUE(links.ok()) << links.error().message();
  std::map<std::string, FileKind> kinds;
  for (const DirEntry& e : *links) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds["real"], FileKind::directory);
#ifdef _WIN32
  // Wine shows a Unix directory symlink as a reparse point that is not a Windows symbolic link.
  EXPECT_EQ(kinds["dirlink"], FileKind::reparse);
#else
  EXPECT_EQ(kinds["dirlink"], FileKind::symlink);
#endif

  auto missing = d.listDirectory(t / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().notFound());
  // A file listed as a folder is refused, not taken for a missing folder; a file on the way is.
  auto file = d.listDirectory(t / "five");
  ASSERT_FALSE(file.ok());
  EXPECT_FALSE(file.error().notFound());
  auto below = d.listDirectory(paths::join(t / "five", "deeper"));
  ASSERT_FALSE(below.ok());
  EXPECT_TRUE(below.error().notFound());
}

TEST(Disk, OpenReadReadsFromAnOffsetAndTellsItsFacts) {
  TempDir t;
  test::writeAll(t / "log", "0123456789");
  Disk& d = systemDisk();
  auto opened = d.openRead(t / "log");
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  OpenFile& f = **opened;
  const struct {
    std::int64_t offset;
    std::size_t limit;
    const char* bytes;
  } reads[] = {{0, 4, "0123"}, {4, 100, "456789"}, {9, 1, "9"}, {10, 5, ""}, {20, 5, ""}, {3, 0, ""}};
  for (const auto& r : reads) {
    auto got = f.readAt(r.offset, r.limit);
    ASSERT_TRUE(got.ok()) << r.offset << ": " << got.error().message();
    EXPECT_EQ(*got, r.bytes) << r.offset << "+" << r.limit;
  }
  auto facts = f.facts();
  ASSERT_TRUE(facts.ok()) << facts.error().message();
  EXPECT_EQ(facts->size, 10);
  EXPECT_GT(facts->modified, 1577836800LL * 1000000000LL);
  ASSERT_FALSE(facts->id.empty());
  EXPECT_EQ(std::count(facts->id.begin(), facts->id.end(), ':'), 2) << facts->id;

  // The file stays shared: a writer appends and the open file sees it, under the same identity.
  test::writeAll(t / "log", "0123456789ab");
  EXPECT_EQ(*f.readAt(10, 10), "ab");
  EXPECT_EQ(f.facts()->size, 12);
  EXPECT_EQ(f.facts()->id, facts->id);

  // Another file has another identity, the same file opened again the same one.
  test::writeAll(t / "other", "x");
  EXPECT_NE((*d.openRead(t / "other"))->facts()->id, facts->id);
  EXPECT_EQ((*d.openRead(t / "log"))->facts()->id, facts->id);

  auto missing = d.openRead(t / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().notFound());
}

}  // namespace
}  // namespace orvel::platform
