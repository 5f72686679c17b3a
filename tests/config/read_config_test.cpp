// readConfig against real files: existence, the size limit, the byte-order mark, bad input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/read_config.h"
#include "config/toml_text.h"
#include "platform/disk.h"
#include "support/pass_through_disk.h"
#include "support/temp_dir.h"

namespace orvel::config {
namespace {

// The messages these tests expect, as the user reads them.
constexpr char kConfigUnparsableText[] = "原 config.toml 无法解析，未修改；请先修复原配置";
constexpr char kConfigTooLargeText[] = "配置文件过大，未修改";

// Passes everything to the real disk, remembers the read limit and counts writes; can make reads
// fail with a given error.
class WatchedDisk : public test::PassThroughDisk {
 public:
  // Every call ends up at the real system disk unless an override answers first, so the tests here
  // still work on real files.
  WatchedDisk() : PassThroughDisk(platform::systemDisk()) {}
  // When set, every read returns a copy of this error and the real disk isn't asked.
  std::optional<Error> readError;
  std::size_t lastLimit = 0;
  int writes = 0;

  // The limit is recorded before the error is considered, so lastLimit is filled in even for a
  // read that is made to fail.
  Result<std::string> readFile(const std::string& p, std::size_t limit) override {
    lastLimit = limit;
    if (readError) return *readError;
    return real().readFile(p, limit);
  }
  // As in the other writing overrides, the count goes up before the call is passed on, so an
  // attempt that fails on the real disk counts as well.
  Result<std::unique_ptr<platform::NewFile>> createExclusive(const std::string& p) override {
    ++writes;
    return real().createExclusive(p);
  }
  Status replaceFile(const std::string& f, const std::string& t) override {
    ++writes;
    return real().replaceFile(f, t);
  }
  Status removeFile(const std::string& p) override {
    ++writes;
    return real().removeFile(p);
  }
  Status createDirectories(const std::string& p) override {
    ++writes;
    return real().createDirectories(p);
  }

 private:
  platform::Disk& real() { return inner(); }
};

// A valid document of exactly `size` bytes: one key, then comment lines as padding.
std::string documentOfSize(std::size_t size) {
  // This first line is 14 bytes, so size must be at least 14; a smaller one still yields these 14
  // bytes. For 4194304, 41942 padding lines bring the text to 4194214 bytes and leave 90 to fill.
  std::string s = "model = \"gpt\"\n";
  const std::string line = std::string("# ").append(97, 'x').append("\n");  // 100 bytes
  while (s.size() + line.size() <= size) s += line;
  if (s.size() < size) {
    // The "#" takes one byte of the gap, hence the minus one: a gap of 90 gives "#" and 89
    // fillers, a gap of 1 gives "#" alone. This last comment has no line break.
    const std::size_t pad = size - s.size() - 1;
    s.append("#").append(pad, 'y');
  }
  return s;
}

// Three bytes long, which is why the largest document with a mark is built from kMaxConfigBytes -
// 3: the mark counts towards the limit.
const std::string kBom = "\xEF\xBB\xBF";

TEST(ReadConfig, MissingFileOrFolderIsAnEmptyDocumentThatDidNotExist) {
  test::TempDir dir;
  for (const std::string& path : {dir / "config.toml", dir / "missing/config.toml"}) {
    SCOPED_TRACE(path);
    Result<ConfigDocument> r = readConfig(path, platform::systemDisk());
    ASSERT_TRUE(r.ok()) << r.error().message();
    // An empty file also gives an empty table and empty raw bytes, so this flag is what tells the
    // two apart.
    EXPECT_FALSE(r->existed);
    EXPECT_TRUE(r->table.empty());
    EXPECT_TRUE(r->raw.empty());
  }
}

// Files that read as documents: the keys found, and the raw bytes always exactly the file's.
TEST(ReadConfig, ReadsDocumentsAndKeepsTheRawBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    // Top-level keys in the table's iteration order, which toml++ keeps sorted by key and not by
    // place in the file.
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"byte-order mark alone", kBom, {}},
      {"byte-order mark then keys", kBom + "model = \"a\"\n[x]\ny = 1\n", {"model", "x"}},
      {"CRLF lines", "a = 1\r\nb = 2\r\n", {"a", "b"}},
      {"no final line break", "a = 1", {"a"}},
      {"exactly 4 MiB", documentOfSize(kMaxConfigBytes), {"model"}},
      {"4 MiB with a byte-order mark", kBom + documentOfSize(kMaxConfigBytes - 3), {"model"}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "config.toml";
    test::writeAll(path, c.bytes);
    Result<ConfigDocument> r = readConfig(path, platform::systemDisk());
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_TRUE(r->existed);
    // Compared inside EXPECT_TRUE so that a mismatch in a 4 MiB case doesn't print both texts.
    EXPECT_TRUE(r->raw == c.bytes);
    std::vector<std::string> keys;
    for (const auto& [k, v] : r->table) keys.push_back(std::string(k.str()));
    EXPECT_EQ(keys, c.keys);
  }
  // Pins the limit to 4 * 1024 * 1024 and checks the helper too; without it the boundary cases
  // would follow any change of the constant unnoticed.
  EXPECT_EQ(documentOfSize(kMaxConfigBytes).size(), 4194304u);
}

// Files that are refused, with the message each gives; nothing is written.
TEST(ReadConfig, RefusesBadFilesWithTheirMessage) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // The four deep inputs are balanced, and the longest is about 2 MB, under the size limit. They
  // therefore reach the parser, and a refusal comes from their depth, with the unparsable message
  // and not the size one.
  const std::string deepArrays = std::string("x = ").append(200000, '[').append(200000, ']').append("\n");
  std::string deepInline = "x = ";
  for (int i = 0; i < 100000; ++i) deepInline += "{a=";
  deepInline.append("1").append(100000, '}').append("\n");
  std::string deepHeader = "[a";
  for (int i = 0; i < 1000000; ++i) deepHeader += ".a";
  deepHeader += "]\n";
  std::string deepDotted = "a";
  for (int i = 0; i < 1000000; ++i) deepDotted += ".a";
  deepDotted += " = 1\n";
  // The NUL cases pass their length explicitly, 10 and 8 bytes, because a string built from the
  // bare literal would end at the NUL; the second would then be the valid document "a = 1".
  const std::vector<Case> cases = {
      {"4 MiB and one byte", documentOfSize(kMaxConfigBytes + 1), kConfigTooLargeText},
      {"far too large", std::string(kMaxConfigBytes * 2, '#'), kConfigTooLargeText},
      {"syntax error", "model = \n", kConfigUnparsableText},
      {"invalid UTF-8 in a string", "a = \"\xC3\x28\"\n", kConfigUnparsableText},
      {"invalid UTF-8 in a comment", "a = 1 # \xFF\n", kConfigUnparsableText},
      {"NUL byte in a string", std::string("a = \"x\0y\"\n", 10), kConfigUnparsableText},
      {"NUL byte between lines", std::string("a = 1\n\0\n", 8), kConfigUnparsableText},
      {"duplicate key", "a = 1\na = 2\n", kConfigUnparsableText},
      {"table redefined", "[t]\na = 1\n[t]\nb = 2\n", kConfigUnparsableText},
      {"two byte-order marks", kBom + kBom + "a = 1\n", kConfigUnparsableText},
      {"byte-order mark not at the start", "a = 1\n" + kBom + "b = 2\n", kConfigUnparsableText},
      {"deep arrays", deepArrays, kConfigUnparsableText},
      {"deep inline tables", deepInline, kConfigUnparsableText},
      {"deep table header", deepHeader, kConfigUnparsableText},
      {"deep dotted key", deepDotted, kConfigUnparsableText},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A profile file: the message names config.toml whatever the file is called.
    const std::string path = dir / "work.profile.toml";
    test::writeAll(path, c.bytes);
    // A new disk for each case, so the write count below belongs to this read alone.
    WatchedDisk disk;
    Result<ConfigDocument> r = readConfig(path, disk);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(disk.writes, 0);
    EXPECT_TRUE(test::readAll(path) == c.bytes);
  }
}

TEST(ReadConfig, ReadsThroughTheDiskWithALimitJustPastTheMaximum) {
  test::TempDir dir;
  test::writeAll(dir / "config.toml", "a = 1\n");
  WatchedDisk disk;
  ASSERT_TRUE(readConfig(dir / "config.toml", disk).ok());
  // With 4194305 as the limit, a file of exactly 4194304 bytes fits with room for one more, so an
  // oversized file can be told from one that just fits.
  EXPECT_EQ(disk.lastLimit, kMaxConfigBytes + 1);
}

TEST(ReadConfig, OtherReadErrorsAreReturnedUnchanged) {
  test::TempDir dir;
  WatchedDisk disk;
  // The file doesn't exist in the folder, but the injected error is returned before the real disk
  // is asked, so the missing-file result can't take its place.
  disk.readError = Error::system("open C:\\x\\config.toml: Access is denied.");
  Result<ConfigDocument> r = readConfig(dir / "config.toml", disk);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "open C:\\x\\config.toml: Access is denied.");

  // A real one: the path is a directory.
  test::makeDir(dir / "folder.toml");
  Result<ConfigDocument> d = readConfig(dir / "folder.toml", platform::systemDisk());
  ASSERT_FALSE(d.ok());
  // The system's wording differs between platforms, so the test only rules out the parse message
  // and, below, the not-found kind.
  EXPECT_NE(d.error().message(), kConfigUnparsableText);
  EXPECT_FALSE(d.error().notFound());
}

}  // namespace
}  // namespace orvel::config
