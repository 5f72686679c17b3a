// Unpinning: every file back byte for byte when nothing else changed it, other edits kept, and
// nothing written when a pinned key holds a third value.
#include <gtest/gtest.h>

#include "config/toml_text.h"
#include "config/value.h"
#include "pin/pin_fixture.h"
#include "pin/unpin.h"
#include "platform/paths.h"
#include "task/monitor_task.h"

namespace orvel::pin {
namespace {

using test::exists;
using test::PinHome;
using test::readAll;
using test::stringAt;
using test::writeAll;

// Pins a temporary home, changes something on disk or in the script double, unpins, and compares
// the files with their text or values from before the pin. Files left as the pin wrote them must
// come back byte for byte; files edited since are compared by value where the layout may change.
// The receipt is what an unpin works from: it goes when the unpin succeeds and stays when a
// changed value or an unconfirmed task removal stops it, so the unpin can be run again. Tests that
// need the lists of skipped or deleted files call restorePin directly; the rest use h.unpin.
TEST(Unpin, GivesBackEveryFileByteForByteAndDeletesTheFilesPinningCreated) {
  PinHome h;
  test::TempDir projectRoot;
  const std::string project = paths::join(projectRoot.path(), "proj");
  const std::string projectConfig = h.putAt(paths::join(project, ".codex/config.toml"), "# project\r\nmodel = 'o3'\r\n");
  // The trusted project entry is what brings the project's own config.toml into the pin; h.pin
  // below is given only the extra home.
  const std::string config = h.put("config.toml",
                                    "\xEF\xBB\xBF# settings with a mark\n[projects.'" + project +
                                        "']\ntrust_level = \"trusted\"  # mine\n");
  // Nothing but a byte-order mark: these three bytes must come back as they were, not as an empty
  // file.
  const std::string profile = h.put("work.config.toml", "\xEF\xBB\xBF");
  test::TempDir other;
  const std::string otherConfig = paths::join(other.path(), "config.toml");

  Status s = h.pin({other.path()});
  ASSERT_TRUE(s.ok()) << s.error().message();
  // Shows that the pin created this file, without which its absence after the unpin would prove
  // nothing.
  ASSERT_TRUE(exists(otherConfig));
  // Taken after the pin, so this is the pinned text. The last check compares it with the restored
  // file to show that the pin had really changed it.
  const std::string before = readAll(config);

  s = h.unpin();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(readAll(config), "\xEF\xBB\xBF# settings with a mark\n[projects.'" + project +
                                 "']\ntrust_level = \"trusted\"  # mine\n");
  EXPECT_EQ(readAll(profile), "\xEF\xBB\xBF");
  EXPECT_EQ(readAll(projectConfig), "# project\r\nmodel = 'o3'\r\n");
  EXPECT_FALSE(exists(otherConfig));
  EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
  EXPECT_FALSE(exists(h.c.state("pin-token")));
  // The program copy in the state folder outlives the unpin; only the receipt and the token are
  // removed.
  EXPECT_TRUE(exists(paths::join(h.c.stateDir, "orvel-pin-1.2.0.exe")));
  EXPECT_NE(before, readAll(config));
}

TEST(Unpin, AThirdValueRefusesAndWritesNothingEvenInTheLastFile) {
  PinHome h;
  h.put("config.toml", "model = \"o3\"\n");
  h.put("zzz.config.toml", "");
  ASSERT_TRUE(h.pin().ok());
  std::string last = readAll(h.at("zzz.config.toml"));
  // The key was absent before the pin and "gpt-6.2-astra" after it, so "third-model" is neither of
  // the two values the unpin can account for.
  last.replace(last.find("gpt-6.2-astra"), 13, "third-model");
  writeAll(h.at("zzz.config.toml"), last);
  // Still the pinned text. Were files restored one by one as they are checked, config.toml would
  // already be back to "o3" when the other file is refused; every file has to be checked before
  // the first write.
  const std::string first = readAll(h.at("config.toml"));

  Status s = h.unpin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "配置另有改动，恢复未执行：" + h.at("zzz.config.toml"));
  EXPECT_EQ(readAll(h.at("config.toml")), first);
  EXPECT_EQ(readAll(h.at("zzz.config.toml")), last);
  EXPECT_TRUE(exists(h.c.state("pin-receipt.toml")));
}

TEST(Unpin, KeepsTheUsersOwnKeysAndDeletedPinnedKeysComeBack) {
  PinHome h;
  h.put("config.toml", "model = \"o3\"\n");
  ASSERT_TRUE(h.pin().ok());
  std::string text = readAll(h.at("config.toml"));
  // The 25 characters are the whole line with its newline. A pinned key that is missing counts as
  // no third value: the unpin goes on and gives the key its state from before, which here is
  // absent.
  text.replace(text.find("service_tier = \"default\"\n"), 25, "");
  // Put at the top because a line added after a table header would belong to that table.
  writeAll(h.at("config.toml"), "sandbox_mode = \"read-only\"\n" + text);

  ASSERT_TRUE(h.unpin().ok());
  EXPECT_EQ(stringAt(h.at("config.toml"), {"sandbox_mode"}), "read-only");
  EXPECT_EQ(stringAt(h.at("config.toml"), {"model"}), "o3");
  EXPECT_EQ(stringAt(h.at("config.toml"), {"service_tier"}), "<absent>");
  EXPECT_EQ(stringAt(h.at("config.toml"), {"model_providers", "orvel-connect", "name"}), "<absent>");
  // The table held nothing but the pin's own entry, so it goes too instead of staying behind
  // empty.
  EXPECT_EQ(stringAt(h.at("config.toml"), {"model_providers"}), "<absent>");
}

TEST(Unpin, AModelProvidersTableThatExistedKeepsItsOtherEntries) {
  PinHome h;
  h.put("config.toml", "[model_providers.mine]\nname = \"Mine\"\n");
  ASSERT_TRUE(h.pin().ok());
  // The added line makes the file differ from the pinned text, so the original bytes cannot simply
  // be put back; the unpin has to undo its keys one by one and leave the "mine" entry alone.
  writeAll(h.at("config.toml"), "approval_policy = \"never\"\n" + readAll(h.at("config.toml")));
  ASSERT_TRUE(h.unpin().ok());
  EXPECT_EQ(stringAt(h.at("config.toml"), {"model_providers", "mine", "name"}), "Mine");
  EXPECT_EQ(stringAt(h.at("config.toml"), {"model_providers", "orvel-connect", "name"}), "<absent>");
}

TEST(Unpin, AFileCreatedByPinningAndFilledSinceIsKept) {
  PinHome h;
  ASSERT_TRUE(h.pin().ok());
  writeAll(h.at("config.toml"), "approval_policy = \"never\"\n" + readAll(h.at("config.toml")));
  ASSERT_TRUE(h.unpin().ok());
  // There was no file before the pin, yet the unpin must not delete it now: the pin's keys go and
  // exactly the user's line remains.
  EXPECT_EQ(readAll(h.at("config.toml")), "approval_policy = \"never\"\n");
}

TEST(Unpin, APinTokenDeletedByHandIsNothingToRemove) {
  PinHome h;
  h.put("config.toml", "model = \"o3\"\n");
  ASSERT_TRUE(h.pin().ok());
  test::removeAll(h.c.state("pin-token"));
  Status s = h.unpin();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");
  EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
}

TEST(Unpin, AValuePinningReplacedOnTheWayToItsProviderComesBack) {
  // The pin needs model_providers to be a table to hold its own entry. A string and an array of
  // tables both stand in the way and are replaced, so the receipt must keep the whole old value.
  for (const std::string original :
       {"model_providers = \"legacy\"\n", "model = 'o3'\n\n[[model_providers]]\nname = \"x\"\n"}) {
    SCOPED_TRACE(original);
    PinHome h;
    h.put("config.toml", original);
    ASSERT_TRUE(h.pin().ok());
    ASSERT_TRUE(h.unpin().ok());
    EXPECT_EQ(readAll(h.at("config.toml")), original);

    // With an edit of the user's own the file is written anew, the replaced value in it.
    ASSERT_TRUE(h.pin().ok());
    writeAll(h.at("config.toml"), "approval_policy = \"never\"\n" + readAll(h.at("config.toml")));
    ASSERT_TRUE(h.unpin().ok());
    EXPECT_EQ(stringAt(h.at("config.toml"), {"approval_policy"}), "never");
    const config::Table now = test::parsed(h.at("config.toml"));
    const config::Table was = *config::parseToml(original);
    // Compared as values because the rewritten file may be laid out differently from the original.
    EXPECT_TRUE(config::equalValue(now.get("model_providers"), was.get("model_providers")));
  }
}

TEST(Unpin, AFileWhoseFolderIsGoneIsSkippedAndEverythingElseRestored) {
  PinHome h;
  test::TempDir projectRoot;
  const std::string project = paths::join(projectRoot.path(), "proj");
  const std::string projectConfig = h.putAt(paths::join(project, ".codex/config.toml"), "model = 'o3'\n");
  const std::string config =
      h.put("config.toml", "model = \"o3\"\n[projects.'" + project + "']\ntrust_level = \"trusted\"\n");
  test::TempDir other;  // a home whose config.toml pinning created
  const std::string otherHome = paths::join(other.path(), "codex");
  test::makeDir(otherHome);
  ASSERT_TRUE(h.pin({otherHome}).ok());
  test::removeAll(paths::join(project, ".codex"));
  // Both folders are gone, but only the project's file is named in the result. The other
  // config.toml was created by the pin, so its absence is already the state from before and there
  // is nothing to report.
  test::removeAll(otherHome);

  auto skipped = restorePin(h.ctx(), h.c);
  ASSERT_TRUE(skipped.ok()) << skipped.error().message();
  EXPECT_EQ(skipped->gone, std::vector<std::string>{projectConfig});
  EXPECT_TRUE(skipped->deleted.empty());
  EXPECT_EQ(readAll(config), "model = \"o3\"\n[projects.'" + project + "']\ntrust_level = \"trusted\"\n");
  EXPECT_FALSE(exists(paths::join(project, ".codex")));
  EXPECT_FALSE(exists(otherHome));
  EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
  EXPECT_FALSE(exists(h.c.state("pin-token")));
}

TEST(Unpin, ATaskWhoseRemovalIsNotConfirmedIsNamedAfterEveryFileIsRestored) {
  PinHome h;
  h.put("config.toml", "model = \"o3\"\n");
  ASSERT_TRUE(h.pin().ok());
  // The output lacks the text "orvel-monitor-removed", which is what confirms the removal.
  h.doubles.scripts.on("orvel-monitor-removed", std::string("WARNING: access denied\r\n"));
  Status s = h.unpin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            "配置已恢复，但未能确认 Windows 后台监控任务已删除；请再次恢复，或在任务计划程序中检查并删除任务：" +
                task::monitorTaskName(h.home));
  EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");
  // The files are restored before the task is dealt with, and the receipt stays so that the unpin
  // can be repeated.
  EXPECT_TRUE(exists(h.c.state("pin-receipt.toml")));

  // Run again once the task can be removed, the unpin finishes.
  h.doubles.scripts.on("orvel-monitor-removed", std::string("orvel-monitor-removed\r\n"));
  // This run meets files that already hold their values from before the pin; they must not be
  // taken for a third value.
  s = h.unpin();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
  EXPECT_FALSE(exists(h.c.state("pin-token")));
}

TEST(Unpin, APinnedFileThatNoLongerParsesIsNamed) {
  PinHome h;
  h.put("config.toml", "model = \"o3\"\n");
  h.put("work.config.toml", "");
  ASSERT_TRUE(h.pin().ok());
  writeAll(h.at("work.config.toml"), "model = = 1\n");
  Status s = h.unpin();
  ASSERT_FALSE(s.ok());
  // The message begins with the path of the broken profile file, so the fixed words about
  // config.toml after it do not mislead.
  EXPECT_EQ(s.error().message(), h.at("work.config.toml") + "：原 config.toml 无法解析，未修改；请先修复原配置");
}

TEST(Unpin, WithoutAReceiptSaysSo) {
  PinHome h;
  // readPin reports a missing receipt as an empty success; the unpin turns that into an error of
  // its own.
  Status s = h.unpin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "没有固化恢复记录");
}

TEST(Unpin, RemovesTheMonitorTask) {
  PinHome h;
  ASSERT_TRUE(h.pin().ok());
  ASSERT_TRUE(h.unpin().ok());
  bool removed = false;
  for (const std::string& script : h.doubles.scripts.scripts) {
    removed = removed || script.find("Orvel-Codex-Monitor-") != std::string::npos;
  }
  EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace orvel::pin
