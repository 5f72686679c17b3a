/*
 * Table-driven checks that fix the text results of the Windows and POSIX path functions, of the
 * key under which two spellings of a file compare equal, and of the UTF-8 helpers. Both path
 * families take and return plain strings, so Windows paths can be checked on a POSIX host and the
 * other way round. Cleaning is the base rule: joined paths and keys are expected in cleaned form,
 * with the root kept whole. Each case stands alone, and no files are created.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf.h"
#include "platform/path_rules.h"

namespace orvel {
namespace {

// A ".." never climbs above a root: in "C:\a\b\..\..\..\c" the first two remove b and a, the third
// has nothing left to remove, and the result is "C:\c". A relative path has no such floor, so
// "a\..\..\b" keeps one "..". Roots keep their closing backslash, and a bare share gains one.
TEST(WinPath, Clean) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},
      {"C:/Users/A/.codex/./Config.TOML", "C:\\Users\\A\\.codex\\Config.TOML"},
      {"C:\\a\\\\b\\", "C:\\a\\b"},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"C:\\a\\b\\..\\..\\..\\c", "C:\\c"},
      {"a\\..\\..\\b", "..\\b"},
      {"a/./b/", "a\\b"},
      {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
      {"//server/share", "\\\\server\\share\\"},
      {"\\a\\b", "\\a\\b"},
      {"C:a\\..", "C:."},
  };
  for (const auto& c : cases) EXPECT_EQ(winpath::clean(c.in), c.out) << c.in;
}

// Long-path ("\\?\") and device ("\\.\") prefixes stay in front as written; only what follows the
// drive, the UNC share or the device element is cleaned.
TEST(WinPath, PrefixedPathsKeepTheirPrefix) {
  // One input drives three functions, so the expected parent is that of the cleaned path, not of
  // the text given: "\\?\C:\a\..\b" has the parent "\\?\C:\". A root is its own parent.
  const struct {
    const char* in;
    const char* clean;
    bool absolute;
    const char* parent;
  } cases[] = {
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b", true, "\\\\?\\C:\\"},
      {"\\\\?\\C:\\Users\\A\\.codex\\", "\\\\?\\C:\\Users\\A\\.codex", true, "\\\\?\\C:\\Users\\A"},
      {"\\\\?\\C:\\..\\x", "\\\\?\\C:\\x", true, "\\\\?\\C:\\"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\", true, "\\\\?\\C:\\"},
      {"//?/C:/a/./b/", "\\\\?\\C:\\a\\b", true, "\\\\?\\C:\\a"},
      {"\\\\?\\UNC\\srv\\share\\x\\..\\y", "\\\\?\\UNC\\srv\\share\\y", true, "\\\\?\\UNC\\srv\\share\\"},
      {"\\\\?\\unc\\srv\\share", "\\\\?\\unc\\srv\\share\\", true, "\\\\?\\unc\\srv\\share\\"},
      {"\\\\?\\Volume{0b1c}\\dir\\.\\f", "\\\\?\\Volume{0b1c}\\dir\\f", true, "\\\\?\\Volume{0b1c}\\dir"},
      {"\\\\.\\C:\\a\\\\b", "\\\\.\\C:\\a\\b", true, "\\\\.\\C:\\a"},
      {"\\\\.\\pipe\\name", "\\\\.\\pipe\\name", true, "\\\\.\\pipe\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(winpath::clean(c.in), c.clean) << c.in;
    EXPECT_EQ(winpath::isAbsolute(c.in), c.absolute) << c.in;
    EXPECT_EQ(winpath::parent(c.in), c.parent) << c.in;
  }
  // The ".." consumes "Users" and stops at the drive, so the prefix is never taken for a folder.
  EXPECT_EQ(winpath::join("\\\\?\\C:\\Users", "..\\x"), "\\\\?\\C:\\x");
  EXPECT_EQ(pathKey("\\\\?\\C:\\Users\\A\\.CODEX\\"), "\\\\?\\c:\\users\\a\\.codex");
  EXPECT_NE(pathKey("\\\\?\\C:\\x"), pathKey("C:\\x")) << "a prefixed path is not cleaned into another";
}

TEST(WinPath, IsAbsolute) {
  // A path counts as absolute only when nothing depends on the current drive or folder. "C:x"
  // needs the drive's current folder, "\x" needs the current drive, and "\\srv" names no share
  // yet.
  const struct {
    const char* in;
    bool abs;
  } cases[] = {
      {"C:\\x", true},   {"c:/x", true},       {"C:", false},         {"C:x", false},
      {"\\x", false},    {"/x", false},        {"x\\y", false},       {"\\\\srv\\share\\x", true},
      {"\\\\srv", false}, {"//srv/share", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(winpath::isAbsolute(c.in), c.abs) << c.in;
}

TEST(WinPath, JoinAndParent) {
  EXPECT_EQ(winpath::join("C:\\Users\\a", ".codex"), "C:\\Users\\a\\.codex");
  EXPECT_EQ(winpath::join("C:\\Users\\a\\", "../b"), "C:\\Users\\b");
  EXPECT_EQ(winpath::parent("C:\\a\\b.toml"), "C:\\a");
  EXPECT_EQ(winpath::parent("C:\\a"), "C:\\");
  EXPECT_EQ(winpath::parent("C:\\"), "C:\\");
  EXPECT_EQ(winpath::parent("\\\\srv\\share\\x"), "\\\\srv\\share\\");
  EXPECT_EQ(winpath::parent("x"), ".");
}

TEST(PosixPath, CleanJoinParent) {
  EXPECT_EQ(posixpath::clean("/a//b/./../c/"), "/a/c");
  EXPECT_EQ(posixpath::clean("/../x"), "/x");
  EXPECT_EQ(posixpath::clean(""), ".");
  EXPECT_EQ(posixpath::parent("/a"), "/");
  EXPECT_EQ(posixpath::parent("/"), "/");
  EXPECT_EQ(posixpath::join("/home/u", ".codex"), "/home/u/.codex");
  EXPECT_TRUE(posixpath::isAbsolute("/x"));
  EXPECT_FALSE(posixpath::isAbsolute("x"));
}

// The folders a program is searched in: only absolute ones (an empty or relative entry would mean
// the current folder), in order, a Windows folder in double quotes without them.
TEST(PosixPath, RawParentKeepsWhatTheSystemGoesThrough) {
  // If /a/lnk is a symbolic link, "/a/lnk/.." is the parent of its target, not /a. The parent is
  // therefore cut from the text without resolving "..", while repeated and trailing slashes still
  // go.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/lnk/../b", "/a/lnk/.."}, {"/a/lnk/..", "/a/lnk"}, {"/a//b//", "/a"},
      {"/a", "/"},                  {"/", "/"},              {"a", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(posixpath::rawParent(c.in), c.out) << c.in;
}

TEST(ColonInName, AStreamOrAnyColonPastTheDriveIsFound) {
  // On NTFS a colon after a file name selects an alternate data stream. In "C:x:y" the first colon
  // belongs to the drive and the second one is found.
  for (const char* yes : {"C:\\h\\config.toml:evil.config.toml", "C:\\h\\config.toml::$DATA", "C:\\a:b\\config.toml",
                          "\\\\server\\share\\x:y", "/home/u/.codex/config.toml:x.config.toml", "C:x:y"}) {
    EXPECT_TRUE(colonInName(yes)) << yes;
  }
  // A drive colon is accepted behind the "\\?\" prefix too, not just as the second character.
  for (const char* no : {"C:\\h\\config.toml", "C:", "c:/h/work.config.toml", "\\\\?\\C:\\h\\config.toml",
                         "/home/u/.codex/config.toml", ""}) {
    EXPECT_FALSE(colonInName(no)) << no;
  }
}

TEST(SearchFolders, AbsoluteEntriesInOrder) {
  using Folders = std::vector<std::string>;
  EXPECT_EQ(winpath::searchFolders(""), Folders{});
  // Duplicates stay, since order and repetition are passed on as given. The quotes around
  // "C:\Program Files\x" are removed before the folder is judged.
  EXPECT_EQ(winpath::searchFolders("C:\\a;;.;b;\"C:\\Program Files\\x\";\\\\srv\\share\\bin;C:\\a"),
            (Folders{"C:\\a", "C:\\Program Files\\x", "\\\\srv\\share\\bin", "C:\\a"}));
  // An opening quote without its closing one drops the entry, even though an absolute path follows
  // it.
  EXPECT_EQ(winpath::searchFolders("\"\";\"relative\";\"C:\\q"), Folders{});
  EXPECT_EQ(posixpath::searchFolders(""), Folders{});
  // Quotes mean nothing special here: the entry "/q" in quotes begins with a quote character, not
  // a slash, so it is relative and dropped.
  EXPECT_EQ(posixpath::searchFolders("/usr/bin::.:bin:/opt/x y:\"/q\":/usr/bin"),
            (Folders{"/usr/bin", "/opt/x y", "/usr/bin"}));
}

TEST(PathKey, SameFileSameKey) {
  EXPECT_EQ(pathKey("C:/Users/A/.codex/./Config.TOML"), pathKey("c:\\users\\a\\.codex\\config.toml"));
  EXPECT_EQ(pathKey("C:/Users/A/.codex/./Config.TOML"), "c:\\users\\a\\.codex\\config.toml");
  // Unicode lower-casing, not just ASCII: Cyrillic, Greek, accented Latin, fullwidth.
  EXPECT_EQ(pathKey("C:\\Пользователи\\ÉCOLE\\ΣΟΦΊΑ\\ＡＢ"), "c:\\пользователи\\école\\σοφία\\ａｂ");
  EXPECT_NE(pathKey("C:\\a\\b"), pathKey("C:\\a\\c"));
  EXPECT_EQ(pathKey(""), ".");
}

TEST(Utf8, LowerKeepsInvalidBytes) {
  // The literals are split because a hex escape takes every hex digit after it, and B would become
  // part of \xFF.
  EXPECT_EQ(utf8::lower("A\xFF" "B"), "a\xFF" "b");
  EXPECT_TRUE(utf8::valid("中文 ok"));
  // C0 AF is an overlong two-byte form of "/", which UTF-8 forbids.
  EXPECT_FALSE(utf8::valid("\xC0\xAF"));
  // ED A0 80 would encode the surrogate U+D800, which is not a character on its own.
  EXPECT_FALSE(utf8::valid("\xED\xA0\x80"));
}

}  // namespace
}  // namespace orvel
