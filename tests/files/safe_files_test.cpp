#include <gtest/gtest.h>

#include "files/safe_files.h"
#include "platform/paths.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace orvel::files {
namespace {

using test::TempDir;

// The operations on the real disk.
Status atomicWrite(const std::string& path, std::string_view bytes, unsigned mode) {
  return files::atomicWrite(path, bytes, mode, platform::systemDisk());
}
Status plainFile(const std::string& path) { return files::plainFile(path, platform::systemDisk()); }
Status safePath(const std::string& path) { return files::safePath(path, platform::systemDisk()); }

TEST(AtomicWrite, CreatesAndReplacesWithExactBytes) {
  TempDir t;
  const std::string bytes("\xEF\xBB\xBF" "a = 1\r\n\0tail", 15);
  ASSERT_TRUE(atomicWrite(t / "f.toml", bytes, kDataMode).ok());
  EXPECT_EQ(test::readAll(t / "f.toml"), bytes);
  ASSERT_TRUE(atomicWrite(t / "f.toml", "second", kDataMode).ok());
  EXPECT_EQ(test::readAll(t / "f.toml"), "second");
  ASSERT_TRUE(atomicWrite(t / "f.toml", "", kProgramMode).ok());
  EXPECT_EQ(test::readAll(t / "f.toml"), "");
  EXPECT_EQ(test::listDir(t.path()), "f.toml");
}

TEST(AtomicWrite, RefusesWhatIsNotARegularFile) {
  TempDir t;
  test::makeDir(t / "dir");
  auto s = atomicWrite(t / "dir", "x", kDataMode);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), kNotPlainFile);
  EXPECT_EQ(test::listDir(t.path()), "dir");

  const std::string links = test::linkFixture();
  ASSERT_FALSE(links.empty());
  auto viaLink = atomicWrite(paths::join(links, "dirlink"), "x", kDataMode);
  ASSERT_FALSE(viaLink.ok());
  EXPECT_EQ(viaLink.error().message(), kNotPlainFile);
  EXPECT_EQ(test::listDir(links), "dirlink filelink real");
}

TEST(AtomicWrite, MissingDirectoryIsAnErrorNotCreated) {
  TempDir t;
  EXPECT_FALSE(atomicWrite(t / "no/such/f", "x", kDataMode).ok());
  EXPECT_EQ(test::listDir(t.path()), "");
}

TEST(PlainFile, AcceptsNothingOrARegularFile) {
  TempDir t;
  test::writeAll(t / "f", "");
  test::makeDir(t / "d");
  EXPECT_TRUE(plainFile(t / "f").ok());
  EXPECT_TRUE(plainFile(t / "missing").ok());
  EXPECT_TRUE(plainFile(t / "missing/below/f").ok());
  EXPECT_EQ(plainFile(t / "d").error().message(), kNotPlainFile);
}

TEST(SafePath, RefusesALinkAnywhereOnThePath) {
  const std::string links = test::linkFixture();
  ASSERT_FALSE(links.empty());
  EXPECT_TRUE(safePath(paths::join(links, "real/file")).ok());
  EXPECT_TRUE(safePath(paths::join(links, "real/missing/config.toml")).ok());

  const std::string viaDirLink = paths::join(links, "dirlink/file");
  auto s = safePath(viaDirLink);
  // Natively the directory link is a symbolic link and the whole path is refused. Under Wine it
  // is a reparse point, which in a parent position does not stop the walk.
  if (!s.ok()) EXPECT_EQ(s.error().message(), std::string(kPathHasLink) + viaDirLink);
  auto last = safePath(paths::join(links, "dirlink"));
  ASSERT_FALSE(last.ok());
  EXPECT_TRUE(last.error().message() == kNotPlainFile ||
              last.error().message() == std::string(kPathHasLink) + paths::join(links, "dirlink"));
}

}  // namespace
}  // namespace orvel::files
