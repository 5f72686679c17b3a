// Pinning on real files: what a pin writes, what a second pin keeps, and the refusals that stop it
// before anything is written.
#include <gtest/gtest.h>

#include <functional>

#include "config/key_path.h"
#include "config/toml_text.h"
#include "pin/apply.h"
#include "pin/pin_fixture.h"
#include "pin/plan.h"
#include "pin/receipt.h"
#include "platform/paths.h"
#include "support/editing_disk.h"
#include "support/numbered.h"

namespace orvel::pin {
namespace {

using test::exists;
using test::PinHome;
using test::readAll;
using test::stringAt;

// The byte-order mark, the comments and the spacing matter: the receipt has to hold this text byte
// for byte, which a parsed and rewritten copy would not give.
const std::string kHomeConfig =
    "\xEF\xBB\xBF# my settings\n"
    "model = \"o3\"  # favourite\n"
    "approval_policy = \"on-request\"\n";
const std::string kProfile = "model = \"o4-mini\"\nsandbox_mode = \"read-only\"\n";

// Throws instead of asserting, because a gtest ASSERT can only be used in a function that returns
// void.
PinReceipt receiptOf(const PinHome& h) {
  auto r = parsePinText(readAll(h.c.state("pin-receipt.toml")));
  if (!r) throw std::runtime_error(r.error().message());
  return std::move(*r);
}

// The reference points into `r`, so the receipt must outlive it. Passing receiptOf(h) directly
// works only within a single expression.
const PinnedFile& entry(const PinReceipt& r, const std::string& path) {
  for (const PinnedFile& f : r.Files) {
    if (f.Path == path) return f;
  }
  throw std::runtime_error("no receipt entry for " + path);
}

// Covers the whole effect of one pin: edited values, untouched user keys, the program copy, the
// token file and the receipt, with check() agreeing at the end.
TEST(Pin, FirstPinWritesEveryFileTheReceiptTheTokenAndTheProgram) {
  PinHome h;
  const std::string config = h.put("config.toml", kHomeConfig);
  const std::string profile = h.put("work.config.toml", kProfile);

  Status s = h.pin();
  ASSERT_TRUE(s.ok()) << s.error().message();

  for (const std::string& file : {config, profile}) {
    EXPECT_EQ(stringAt(file, {"model"}), "gpt-6.2-astra") << file;
    EXPECT_EQ(stringAt(file, {"model_provider"}), "orvel-connect") << file;
    EXPECT_EQ(stringAt(file, {"log_dir"}), h.at("log")) << file;
    EXPECT_EQ(stringAt(file, {"model_providers", "orvel-connect", "auth", "command"}),
              paths::join(h.c.stateDir, "orvel-pin-1.2.0.exe"));
  }
  EXPECT_EQ(stringAt(config, {"approval_policy"}), "on-request");  // the user's own key stays
  EXPECT_EQ(stringAt(profile, {"sandbox_mode"}), "read-only");
  // The program holds a NUL and control bytes, so equality here also shows a binary copy that is
  // not cut short.
  EXPECT_EQ(readAll(paths::join(h.c.stateDir, "orvel-pin-1.2.0.exe")), readAll(h.exe));
  EXPECT_TRUE(exists(h.c.state("pin-token")));
  // The token must not appear as plain text in its own file; find gives npos when the bytes are
  // nowhere in it.
  EXPECT_EQ(readAll(h.c.state("pin-token")).find(test::kPinToken), std::string::npos);

  const PinReceipt r = receiptOf(h);
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Homes, std::vector<std::string>{h.home});
  EXPECT_EQ(entry(r, config).Original, kHomeConfig);
  EXPECT_TRUE(entry(r, config).Existed);
  EXPECT_EQ(entry(r, profile).Original, kProfile);
  EXPECT_TRUE(h.check().ok());
}

// At the second pin config.toml already holds pinned values, so reading Original and Before from
// disk again would lose the user's text. Both must come from the first receipt, while the new file
// is recorded as it stands now.
TEST(Pin, SecondPinKeepsTheFirstOriginalAndBeforeAndAddsNewFiles) {
  PinHome h;
  const std::string config = h.put("config.toml", kHomeConfig);
  ASSERT_TRUE(h.pin().ok());
  const std::string pinnedText = readAll(config);
  const std::string added = h.put("new.config.toml", "model = \"x\"\n");

  Status s = h.pin();
  ASSERT_TRUE(s.ok()) << s.error().message();
  const PinReceipt r = receiptOf(h);
  ASSERT_EQ(r.Files.size(), 2u);
  const PinnedFile& first = entry(r, config);
  EXPECT_EQ(first.Original, kHomeConfig);
  // The checks sit inside a loop that could match nothing; this flag makes a missing model record
  // fail the test.
  bool sawModel = false;
  for (const config::Change& ch : first.Changes) {
    if (ch.Path == config::KeyPath{"model"}) {
      sawModel = true;
      EXPECT_TRUE(ch.Existed);
      ASSERT_FALSE(ch.Before.absent());
      EXPECT_EQ(ch.Before->as_string()->get(), "o3");
    }
  }
  EXPECT_TRUE(sawModel);
  EXPECT_EQ(entry(r, added).Original, "model = \"x\"\n");
  EXPECT_EQ(readAll(config), pinnedText);  // pinning what is pinned changes nothing
}

// Deleting the file between the pins changes what is recorded for it: Original becomes empty and
// Existed false, so the unpin removes the file that the second pin created.
TEST(Pin, APinnedFileDeletedSinceIsPinnedAgainAndTheUnpinLeavesItDeleted) {
  PinHome h;
  h.put("config.toml", kHomeConfig);
  const std::string profile = h.put("work.config.toml", kProfile);
  ASSERT_TRUE(h.pin().ok());
  test::removeAll(profile);

  Status s = h.pin();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(stringAt(profile, {"model"}), "gpt-6.2-astra");
  // The user's latest word on the file is that there is none: that is what an unpin gives back,
  // never a fragment of the old text's pinned keys.
  EXPECT_EQ(entry(receiptOf(h), profile).Original, "");
  EXPECT_FALSE(entry(receiptOf(h), profile).Existed);
  ASSERT_TRUE(h.unpin().ok());
  EXPECT_FALSE(test::exists(profile));
}

// Neither group passes 200 alone. The 120 deleted files still count through the receipt, and with
// the 90 new ones they make at least 210 paths.
TEST(Pin, MoreThanTwoHundredPathsWithTheEarlierReceiptAreRefusedBeforePlanning) {
  PinHome h;
  for (int i = 0; i < 120; ++i) h.put(test::numbered("a", i, ".config.toml"), "");
  ASSERT_TRUE(h.pin().ok());
  for (int i = 0; i < 120; ++i) test::removeAll(h.at(test::numbered("a", i, ".config.toml")));
  for (int i = 0; i < 90; ++i) h.put(test::numbered("b", i, ".config.toml"), "");
  const std::string receiptBefore = readAll(h.c.state("pin-receipt.toml"));

  Status s = h.pin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "配置文件超过 200 个，停止自动修改");
  EXPECT_EQ(readAll(h.c.state("pin-receipt.toml")), receiptBefore);
  // The new files were created empty, so an empty b0 shows that the refusal came before any pinned
  // key was written to it.
  EXPECT_EQ(readAll(h.at("b0.config.toml")), "");
}

TEST(Pin, AnEditByAnotherProgramBetweenPlanningAndWritingStopsAtThatFile) {
  // The third read of b (the migration check and the planning read come first; the third is the
  // one just before the file is written) finds that another program has edited it.
  test::EditingDisk disk("", 3, "model = \"edited elsewhere\"\n");
  PinHome h(disk);
  const std::string a = h.put("a.config.toml", kProfile);
  const std::string b = h.put("b.config.toml", kProfile);
  const std::string c = h.put("c.config.toml", kProfile);
  // The path is known only once the home and its temporary folder exist, so the disk starts with
  // an empty path and is aimed at b here, before the pin begins to read.
  disk.path = b;

  Status s = h.pin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "配置在操作期间变化，固化未完成；请重新检查：" + b);
  // Files are written in the order a, b, c: a is already pinned when b stops the run, and c has
  // not been reached. The pin does not roll a back itself; the receipt lets the unpin do that.
  EXPECT_EQ(stringAt(a, {"model"}), "gpt-6.2-astra");
  EXPECT_EQ(readAll(b), "model = \"edited elsewhere\"\n");
  EXPECT_EQ(readAll(c), kProfile);
  EXPECT_TRUE(exists(h.c.state("pin-receipt.toml")));  // written first: unpin can undo the rest
  // The pin never wrote b: the other program's text is the user's, which the unpin neither refuses
  // nor changes, while it gives back what the pin wrote.
  Status u = h.unpin();
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(readAll(a), kProfile);
  EXPECT_EQ(readAll(b), "model = \"edited elsewhere\"\n");
  EXPECT_EQ(readAll(c), kProfile);
}

TEST(Pin, AReceiptOverSixteenMebibytesIsRefusedAndNothingIsWritten) {
  PinHome h;
  // Five files of 3.5 MiB of comments: each is accepted, their originals together are not.
  const std::string big = "# " + std::string(3670016, 'x') + "\n";
  std::vector<std::string> files{h.put("config.toml", big)};
  for (const char* name : {"a", "b", "c", "d"}) files.push_back(h.put(std::string(name) + ".config.toml", big));

  Status s = h.pin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "固化备份超过安全大小，未修改配置");
  EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
  // The token file must be absent too, so the size of the receipt has to be settled before the
  // token is stored.
  EXPECT_FALSE(exists(h.c.state("pin-token")));
  for (const std::string& f : files) EXPECT_EQ(readAll(f), big);
}

TEST(Pin, InvalidTokensAreRefusedBeforeAnythingIsWritten) {
  // Fifteen letters, twenty letters with a line feed at the end, and no token at all; each gets a
  // fresh home so that one case cannot leave files for the next.
  for (const std::string& token : {std::string(15, 'a'), std::string(20, 'a') + "\n", std::string("")}) {
    PinHome h;
    const std::string config = h.put("config.toml", kHomeConfig);
    // Calls pin::pin directly, because PinHome::pin passes the fixture's valid token.
    Status s = pin::pin(h.ctx(), h.c, {h.home}, token, {}, h.exe);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "缺少有效 Token，未修改");
    EXPECT_EQ(readAll(config), kHomeConfig);
    EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
    EXPECT_FALSE(exists(paths::join(h.c.stateDir, "orvel-pin-1.2.0.exe")));
  }
}

TEST(Pin, AnIdenticalProgramCopyStaysAndADifferentOneIsReplaced) {
  PinHome h;
  const std::string copy = paths::join(h.c.stateDir, "orvel-pin-1.2.0.exe");
  ASSERT_TRUE(h.pin().ok());
  // One added byte makes the copy differ from the program; the next pin must bring back the
  // program's exact bytes.
  test::writeAll(copy, readAll(h.exe) + "!");
  ASSERT_TRUE(h.pin().ok());
  EXPECT_EQ(readAll(copy), readAll(h.exe));
}

// The extra home is only a path inside a temporary folder, so the pin has to create the folder as
// well as config.toml. As there was no file before, the unpin deletes it.
TEST(Pin, AFileInAFolderThatDoesNotExistYetIsCreated) {
  PinHome h;
  test::TempDir other;
  const std::string otherHome = paths::join(other.path(), "deep");
  Status s = h.pin({otherHome});
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(stringAt(paths::join(otherHome, "config.toml"), {"model"}), "gpt-6.2-astra");
  ASSERT_TRUE(h.unpin().ok());
  EXPECT_FALSE(exists(paths::join(otherHome, "config.toml")));
}

}  // namespace
}  // namespace orvel::pin

namespace orvel::pin {
namespace {

TEST(Pin, AFileThatWouldGrowPastFourMebibytesIsRefusedBeforeAnythingIsWritten) {
  test::PinHome h;
  std::string text;
  // Stops within 16 bytes of the limit. The last lines, such as "k300000 = 1\n", are 12 bytes
  // long, so the text ends between 4,194,288 and 4,194,299 bytes: accepted as it is, but without
  // room for the pinned keys. Numbered names keep the keys unique, as TOML requires.
  for (int i = 0; text.size() < 4194304 - 16; ++i) text += test::numbered("k", i, " = 1\n");
  const std::string config = h.put("config.toml", text);
  Status s = h.pin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), config + "：配置文件过大，未修改");
  EXPECT_EQ(test::readAll(config), text);
  EXPECT_FALSE(test::exists(h.c.state("pin-receipt.toml")));
}

// Of many configuration files, the one that stops a pin is named, and nothing is written.
TEST(Pin, AFileThatCannotBeReadIsNamedAndNothingIsWritten) {
  struct Case {
    const char* name;
    // Makes the bad file and returns its path, since the expected message starts with the path and
    // each case puts the file somewhere else.
    std::function<std::string(const PinHome&, const std::string& project)> setUp;  // gives the path named
    std::string cause;
  };
  const std::string unparsable = "原 config.toml 无法解析，未修改；请先修复原配置";
  const std::string notPlain = "目标不是普通文件，未修改";
  const Case cases[] = {
      {"a profile file that does not parse", [](const PinHome& h, const std::string&) {
         return h.put("work.config.toml", "model = = 1\n"); }, unparsable},
      {"a project configuration that does not parse", [](const PinHome&, const std::string& project) {
         const std::string path = paths::join(project, ".codex/config.toml");
         test::makeDir(paths::parent(path));
         test::writeAll(path, "[x\n");
         return path; }, unparsable},
      {"a profile file that is a folder", [](const PinHome& h, const std::string&) {
         test::makeDir(h.at("work.config.toml"));
         return h.at("work.config.toml"); }, notPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PinHome h;
    const std::string project = h.dir / "project";
    // The trusted project entry is what leads the pin to the project's own configuration. Single
    // quotes make the path a literal TOML key, so backslashes in a Windows path need no escaping.
    h.put("config.toml", "model = \"o3\"\n[projects.'" + project + "']\ntrust_level = \"trusted\"\n");
    const std::string named = c.setUp(h, project);
    Status s = h.pin();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), named + "：" + c.cause);
    // config.toml is valid and could have been pinned, so finding it unchanged shows that the bad
    // file was found before the first write.
    EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n[projects.'" + project + "']\ntrust_level = \"trusted\"\n");
    EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
  }
}

// A Codex home that is a file is refused while the homes are looked at, before anything is written.
TEST(Pin, AHomeThatIsAFileIsRefusedBeforeAnythingIsWritten) {
  PinHome h;
  h.put("config.toml", "model = \"o3\"\n");
  test::TempDir other;
  const std::string fileHome = other / "codex";
  test::writeAll(fileHome, "not a folder\n");
  // The default home is sound and comes first in the list, yet it must stay unpinned: one bad home
  // stops the pin for them all.
  Status s = h.pin({fileHome});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");
  EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
  EXPECT_EQ(readAll(fileHome), "not a folder\n");
}

}  // namespace
}  // namespace orvel::pin
