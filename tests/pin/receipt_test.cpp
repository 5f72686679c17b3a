// The pin receipt: written and read back unchanged, and every kind of damage refused.
#include <gtest/gtest.h>

#include "config/toml_text.h"
#include "config/value.h"
#include "pin/pin_fixture.h"
#include "pin/receipt.h"
#include "platform/paths.h"

namespace orvel::pin {
namespace {

using test::PinHome;
using test::readAll;

// Builds pin receipts as structs or as raw TOML text, saves them as pin-receipt.toml in a
// temporary home's state folder and passes them through readPin. One test goes through
// writePinText and back; the others write the text by hand, so they can hold what the writer would
// not produce. Each test makes the state folder before it writes there. A refused receipt gives
// one fixed message whatever is wrong with it, and h.unpin must pass that same message on without
// touching the file named.
TEST(PinReceipt, ReadsBackWhatWasWritten) {
  PinHome h;
  PinReceipt r;
  r.Homes = {h.home};
  r.Projects = {h.dir / "proj"};
  PinnedFile f;
  f.Path = h.at("config.toml");
  // A byte-order mark, one CRLF ending and one LF ending in the same text: trimming the mark or
  // evening out the line endings anywhere on the way would fail the comparison of Original below.
  f.Original = "\xEF\xBB\xBF# mark and comment\r\nmodel = \"o3\"\n";
  f.Existed = true;
  f.Written = {std::string(64, 'a'), std::string(64, 'b')};
  config::Change ch;
  ch.Path = {"model"};
  ch.Before = toml::value<std::string>("o3");
  ch.Existed = true;
  ch.After = toml::value<std::string>("gpt-6.2-astra");
  f.Changes.push_back(ch);
  // After is left unset: this change takes a key away. It must come back as absent, not as an
  // empty string or table, and Before carries a whole nested table rather than a single string.
  config::Change removal;
  removal.Path = {"profiles"};
  toml::table profiles;
  profiles.insert("work", toml::table{{"model", "x"}});
  removal.Before = std::move(profiles);
  removal.Existed = true;
  f.Changes.push_back(removal);
  r.Files.push_back(f);

  auto text = writePinText(r);
  ASSERT_TRUE(text.ok());
  test::makeDir(h.c.stateDir);
  test::writeAll(h.c.state("pin-receipt.toml"), *text);
  auto back = readPin(h.ctx(), h.c);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->Homes, r.Homes);
  EXPECT_EQ(back->Projects, r.Projects);
  ASSERT_EQ(back->Files.size(), 1u);
  EXPECT_EQ(back->Files[0].Original, f.Original);
  EXPECT_TRUE(back->Files[0].Existed);
  EXPECT_EQ(back->Files[0].Written, f.Written);
  ASSERT_EQ(back->Files[0].Changes.size(), 2u);
  EXPECT_TRUE(config::equalValue(back->Files[0].Changes[0].Before, ch.Before));
  EXPECT_TRUE(config::equalValue(back->Files[0].Changes[0].After, ch.After));
  EXPECT_TRUE(config::equalValue(back->Files[0].Changes[1].Before, removal.Before));
  EXPECT_TRUE(back->Files[0].Changes[1].After.absent());
}

TEST(PinReceipt, MissingAndEmptyReadAsNoPin) {
  PinHome h;
  // Read before the test makes the state folder. No receipt is a success with no files, not an
  // error, so a caller has to look at the contents to tell that nothing is pinned.
  auto none = readPin(h.ctx(), h.c);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->Files.empty());
  test::makeDir(h.c.stateDir);
  test::writeAll(h.c.state("pin-receipt.toml"), "");
  auto empty = readPin(h.ctx(), h.c);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->Files.empty() && empty->Homes.empty());
}

TEST(PinReceipt, DamageIsRefused) {
  PinHome h;
  test::makeDir(h.c.stateDir);
  // An absolute path, put between TOML single quotes below so that the backslashes of a Windows
  // path are not read as escapes.
  const std::string abs = h.at("config.toml");
  // The entries cover a wrong type for a list or for its elements, relative and empty paths, a
  // file without a Path, wrong types in a file's own fields, a change whose Path is a string
  // instead of a list, and text that is not TOML at all.
  const std::vector<std::string> damaged = {
      "Homes = 1\n",
      "Homes = [1]\n",
      "Homes = ['relative\\\\home']\n",
      "Projects = ['']\n",
      "Files = 'x'\n",
      "[[Files]]\nOriginal = ''\n",
      "[[Files]]\nPath = 'config.toml'\n",
      "[[Files]]\nPath = '" + abs + "'\nExisted = 'yes'\n",
      "[[Files]]\nPath = '" + abs + "'\nOriginal = 3\n",
      "[[Files]]\nPath = '" + abs + "'\nWritten = 'abc'\n",
      "[[Files]]\nPath = '" + abs + "'\nWritten = [1]\n",
      "[[Files]]\nPath = '" + abs + "'\n[[Files.Changes]]\nPath = 'model'\n",
      "this is = not toml =\n",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    test::writeAll(h.c.state("pin-receipt.toml"), text);
    auto r = readPin(h.ctx(), h.c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "固化恢复记录损坏，已停止");
  }
}

// Unpin writes where the receipt says: a receipt naming a file no pin writes is damage, and an
// unpin of it writes nothing.
TEST(PinReceipt, NamesOnlyConfigurationFilesOfItsHomesOrOfCodexFolders) {
  PinHome h;
  test::makeDir(h.c.stateDir);
  test::TempDir other;
  // Neither this home nor the proj folder used below is created here; the accepted paths pass by
  // where they lie, not by what exists on disk.
  const std::string otherHome = other / "home";
  const std::string victim = h.putAt(other / "victim.txt", "keep me\n");
  // Existed and Original together ask an unpin to put 'written = 1' at the path, so a write to
  // victim.txt would replace "keep me" and show.
  const auto receiptNaming = [&](const std::string& path) {
    return "Homes = ['" + h.home + "', '" + otherHome + "']\n[[Files]]\nPath = '" + path +
           "'\nExisted = true\nOriginal = 'written = 1'\n";
  };
  // Accepted are config.toml and names ending in .config.toml, even with nothing before the dot,
  // directly in a listed home or in a .codex folder. The .codex paths pass although the receipt
  // lists no Projects.
  for (const std::string& path :
       {h.at("config.toml"), h.at("work.config.toml"), h.at(".config.toml"), paths::join(otherHome, "config.toml"),
        paths::join(otherHome, "w.config.toml"), other / "proj/.codex/config.toml",
        other / "proj/.codex/w.config.toml"}) {
    SCOPED_TRACE(path);
    test::writeAll(h.c.state("pin-receipt.toml"), receiptNaming(path));
    auto r = readPin(h.ctx(), h.c);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  // Each path misses by one step: the parent of a home, a project without .codex, another name
  // inside .codex, a subfolder of a home, a longer extension. The two joins with ".." start from a
  // home but lead out of it.
  for (const std::string& path :
       {victim, other / "config.toml", other / "proj/config.toml", other / "proj/.codex/notes.toml",
        h.at("orvel-connect/config.toml"), h.at("config.toml.bak"), paths::join(otherHome, "../victim.txt"),
        paths::join(h.home, "../../other/config.toml")}) {
    SCOPED_TRACE(path);
    test::writeAll(h.c.state("pin-receipt.toml"), receiptNaming(path));
    auto r = readPin(h.ctx(), h.c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "固化恢复记录损坏，已停止");
    Status u = h.unpin();
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error().message(), "固化恢复记录损坏，已停止");
    EXPECT_EQ(readAll(victim), "keep me\n");
  }
}

TEST(PinReceipt, SixteenMebibytesAreTheLimit) {
  PinHome h;
  test::makeDir(h.c.stateDir);
  const std::string head = "Homes = []\n#";
  // The filler is a TOML comment, so only the size can cause a refusal. The head is 12 bytes, the
  // filler 16777216 - 12 - 1 = 16777203, and the newline brings the total to exactly 16777216.
  std::string text = head + std::string(16777216 - head.size() - 1, 'x') + "\n";
  ASSERT_EQ(text.size(), 16777216u);
  test::writeAll(h.c.state("pin-receipt.toml"), text);
  EXPECT_TRUE(readPin(h.ctx(), h.c).ok());
  // One more newline makes 16777217 bytes, still valid TOML, and is refused: the limit itself is
  // allowed.
  test::writeAll(h.c.state("pin-receipt.toml"), text + "\n");
  auto r = readPin(h.ctx(), h.c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "固化恢复记录损坏，已停止");
}

}  // namespace
}  // namespace orvel::pin
