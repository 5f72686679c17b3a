/*
 * Checks the file operations that guard the user's configuration: replacing a file as a whole,
 * refusing targets that are not regular files, refusing paths through links, and clearing out
 * leftover temporary files. Short wrappers bind the operations to the real disk and random source,
 * and a scripted number source takes the place of the latter where the temporary name matters.
 * Directory listings after a call are as important as its result, since they reveal stray
 * temporary files and lost neighbours. Link cases use a shared fixture, whose listing must stay
 * the same, and some expect different results under Windows and natively.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "files/safe_files.h"
#include "platform/paths.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace orvel::files {
namespace {

// The messages these tests expect, as the user reads them.
constexpr char kNotPlainFileText[] = "目标不是普通文件，未修改";
constexpr char kPathHasLinkText[] = "路径含链接，未自动修改：";

using test::TempDir;

// The operations on the real disk.
Status atomicWrite(const std::string& path, std::string_view bytes, unsigned mode) {
  // The files:: prefix is needed: a plain name would find only this wrapper, which hides the
  // tested function of the same name.
  return files::atomicWrite(path, bytes, mode, platform::systemDisk(), platform::systemRandom());
}
Status plainFile(const std::string& path) { return files::plainFile(path, platform::systemDisk()); }
Status safePath(const std::string& path) { return files::safePath(path, platform::systemDisk()); }

TEST(AtomicWrite, CreatesAndReplacesWithExactBytes) {
  TempDir t;
  // The length is given because the text contains a zero byte: 3 bytes of mark, 7 up to the line
  // end, the zero, and 4 of "tail" make 15. The literal is split after \xBF because the following
  // "a" would be read as another hex digit.
  const std::string bytes("\xEF\xBB\xBF" "a = 1\r\n\0tail", 15);
  ASSERT_TRUE(atomicWrite(t / "f.toml", bytes, kDataMode).ok());
  EXPECT_EQ(test::readAll(t / "f.toml"), bytes);
  ASSERT_TRUE(atomicWrite(t / "f.toml", "second", kDataMode).ok());
  EXPECT_EQ(test::readAll(t / "f.toml"), "second");
  // Empty content is a valid replacement, not an error, and leaves an existing empty file.
  ASSERT_TRUE(atomicWrite(t / "f.toml", "", kProgramMode).ok());
  EXPECT_EQ(test::readAll(t / "f.toml"), "");
  EXPECT_EQ(test::listDir(t.path()), "f.toml");
}

TEST(AtomicWrite, RefusesWhatIsNotARegularFile) {
  TempDir t;
  test::makeDir(t / "dir");
  auto s = atomicWrite(t / "dir", "x", kDataMode);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), (t / "dir") + "：" + kNotPlainFileText);
  EXPECT_EQ(test::listDir(t.path()), "dir");

  const std::string links = test::linkFixture();
  ASSERT_FALSE(links.empty());
  // The link itself is judged, not the directory it leads to. atomicWrite reports it as not a
  // regular file, without the link message that safePath gives natively.
  auto viaLink = atomicWrite(paths::join(links, "dirlink"), "x", kDataMode);
  ASSERT_FALSE(viaLink.ok());
  EXPECT_EQ(viaLink.error().message(), paths::join(links, "dirlink") + "：" + kNotPlainFileText);
  EXPECT_EQ(test::listDir(links), "dirlink filelink real");
}

#ifndef _WIN32
// "dirlink/.." is, to the system, the folder above where the link leads: the check looks at the
// path as it will be opened, and finds the link there.
TEST(SafePath, LooksAtThePathAsWrittenNotAsCleaned) {
  const std::string links = test::linkFixture();
  ASSERT_FALSE(links.empty());
  // Cleaned as text, this path would become real/file and show no link. The system follows dirlink
  // first and only then goes up, so the check has to meet the link.
  const std::string up = links + "/dirlink/../real/file";
  auto s = safePath(up);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), kPathHasLinkText + up);
  // Going up from a real directory is accepted, so ".." alone is no reason to refuse.
  EXPECT_TRUE(safePath(links + "/real/../real/file").ok());
}
#endif

TEST(SafePath, RefusesANameWithAColon) {
  TempDir t;
  test::writeAll(t / "config.toml", "model = 1\n");
  // On NTFS a colon after a file name opens another stream of that file. This one ends in
  // "config.toml", so a check of the ending alone would let it pass.
  const std::string stream = (t / "config.toml") + ":evil.config.toml";
  auto s = safePath(stream);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "路径中的名称含冒号，未修改：" + stream);
}

// A name counts only if ".connect-" is followed by digits alone, at most 20 of them, the length of
// the largest 64-bit number, 18446744073709551615. The last name in the second list has 21 digits
// and stays.
TEST(RemoveTempFiles, RemovesOnlyTheTemporaryFilesOfThisProgramsNaming) {
  TempDir t;
  for (const char* ours : {".connect-0", ".connect-123456789", ".connect-18446744073709551615"}) {
    test::writeAll(t / ours, "cut short");
  }
  for (const char* theirs : {".connect-", ".connect-12a", ".connect-1.toml", "x.connect-1", ".Connect-1",
                             ".connect-123456789012345678901"}) {
    test::writeAll(t / theirs, "mine");
  }
  // The name fits the pattern, but it is a directory, so it has to stay.
  test::makeDir(t / ".connect-77");
  auto removed = removeTempFiles(t.path(), platform::systemDisk());
  EXPECT_EQ(removed.size(), 3u);
  EXPECT_EQ(test::listDir(t.path()),
            ".Connect-1 .connect- .connect-1.toml .connect-123456789012345678901 .connect-12a .connect-77 x.connect-1");
  // A directory that does not exist gives an empty result, not a failure.
  EXPECT_TRUE(removeTempFiles(t / "missing", platform::systemDisk()).empty());
}

TEST(AtomicWrite, MissingDirectoryIsAnErrorNotCreated) {
  TempDir t;
  EXPECT_FALSE(atomicWrite(t / "no/such/f", "x", kDataMode).ok());
  EXPECT_EQ(test::listDir(t.path()), "");
}

// Eight bytes a draw, each the big-endian form of the next number given; a draw past the last fails.
class NumberSource final : public platform::Random {
 public:
  explicit NumberSource(std::vector<std::uint64_t> numbers) : numbers_(std::move(numbers)) {}
  Result<std::string> bytes(std::size_t count) override {
    // Counted before the checks, so a refused draw shows up in the total as well.
    const std::size_t draw = draws++;
    if (count != 8 || draw >= numbers_.size()) return Error("no more numbers");
    std::string out;
    // The highest byte goes first: 7 becomes seven zero bytes and then 0x07, which atomicWrite is
    // expected to turn into the name ".connect-7".
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(numbers_[draw] >> shift & 0xFF);
    return out;
  }
  std::size_t draws = 0;  // every call, failed ones too

 private:
  std::vector<std::uint64_t> numbers_;
};

TEST(AtomicWrite, NamesItsTemporaryFileFromTheRandomSourceItIsGiven) {
  TempDir t;
  test::writeAll(t / "f.toml", "old");
  test::writeAll(t / ".connect-7", "another writer's temporary file");
  // The first number leads to a file that already exists, which must be neither overwritten nor
  // removed; the second is the largest a draw can give.
  NumberSource source({7, 18446744073709551615u});
  ASSERT_TRUE(files::atomicWrite(t / "f.toml", "new", kDataMode, platform::systemDisk(), source).ok());
  EXPECT_EQ(source.draws, 2u);  // 7 was taken, the next number was free
  EXPECT_EQ(test::readAll(t / "f.toml"), "new");
  EXPECT_EQ(test::readAll(t / ".connect-7"), "another writer's temporary file");
  EXPECT_EQ(test::listDir(t.path()), ".connect-7 f.toml");
}

TEST(AtomicWrite, ASourceThatFailsOrNamesOnlyTakenFilesLeavesTheTargetAlone) {
  const struct {
    const char* name;
    std::vector<std::uint64_t> numbers;
    std::size_t draws;
  } cases[] = {
      {"fails at once", {}, 1},
      {"fails after a taken name", {7}, 2},
      {"names the same taken file again and again", std::vector<std::uint64_t>(100, 7), 17},
  };
  for (const auto& c : cases) {
    TempDir t;
    test::writeAll(t / "f.toml", "old");
    test::writeAll(t / ".connect-7", "taken");
    NumberSource source(c.numbers);
    EXPECT_FALSE(files::atomicWrite(t / "f.toml", "new", kDataMode, platform::systemDisk(), source).ok()) << c.name;
    EXPECT_EQ(source.draws, c.draws) << c.name;
    EXPECT_EQ(test::readAll(t / "f.toml"), "old") << c.name;
    EXPECT_EQ(test::readAll(t / ".connect-7"), "taken") << c.name;
    EXPECT_EQ(test::listDir(t.path()), ".connect-7 f.toml") << c.name;
  }
}

TEST(PlainFile, AcceptsNothingOrARegularFile) {
  TempDir t;
  test::writeAll(t / "f", "");
  test::makeDir(t / "d");
  EXPECT_TRUE(plainFile(t / "f").ok());
  EXPECT_TRUE(plainFile(t / "missing").ok());
  // Missing parents are fine as well: nothing is there that could be something other than a
  // regular file.
  EXPECT_TRUE(plainFile(t / "missing/below/f").ok());
  EXPECT_EQ(plainFile(t / "d").error().message(), (t / "d") + "：" + kNotPlainFileText);
}

TEST(SafePath, RefusesALinkAnywhereOnThePath) {
  const std::string links = test::linkFixture();
  ASSERT_FALSE(links.empty());
  EXPECT_TRUE(safePath(paths::join(links, "real/file")).ok());
  // The walk accepts a path whose later parts do not exist yet, so a file can be checked before it
  // is created.
  EXPECT_TRUE(safePath(paths::join(links, "real/missing/config.toml")).ok());

  const std::string viaDirLink = paths::join(links, "dirlink/file");
  auto s = safePath(viaDirLink);
  auto last = safePath(paths::join(links, "dirlink"));
  ASSERT_FALSE(last.ok());
#ifdef _WIN32
  // Under Wine the Unix directory link is a reparse point that is not a symbolic link: in a
  // parent position it does not stop the walk, in the last one plainFile refuses it.
  EXPECT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(last.error().message(), paths::join(links, "dirlink") + "：" + kNotPlainFileText);
#else
  // Natively it is a symbolic link, refused wherever it stands.
  ASSERT_FALSE(s.ok());
  // The message carries the whole path that was asked about, not just the part that is the link.
  EXPECT_EQ(s.error().message(), std::string(kPathHasLinkText) + viaDirLink);
  EXPECT_EQ(last.error().message(), std::string(kPathHasLinkText) + paths::join(links, "dirlink"));
#endif
}

}  // namespace
}  // namespace orvel::files
