// A pin or an unpin cut short at any write step, or a pin stopped by another program's edit, is
// finished by pinning again: every file as one uninterrupted pin leaves it, and the unpin after
// that gives back every byte from before the first pin.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "pin/apply.h"
#include "pin/crash_disk.h"
#include "pin/legacy_home.h"
#include "pin/pin_fixture.h"
#include "pin/plan.h"
#include "pin/unpin.h"
#include "platform/paths.h"
#include "support/pass_through_disk.h"

namespace orvel::pin {
namespace {

using test::LegacyHome;
using test::PinHome;
using test::readAll;
using test::uninterrupted;

// Pins again and unpins through the real disk: the pin finishes the job, the unpin undoes all of it.
void repairThenUnpin(const LegacyHome& l, const std::map<std::string, std::string>& pinned,
                     const std::map<std::string, std::string>& before) {
  PinHome real;
  Status p = pin::pin(real.ctx(), l.h.c, {l.h.home}, test::kPinToken, {}, l.h.exe);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(l.snapshot(), pinned);
  Status u = restorePin(real.ctx(), l.h.c);
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(l.snapshot(), before);
  EXPECT_FALSE(test::exists(l.h.c.state("pin-receipt.toml")));
  EXPECT_FALSE(test::exists(l.h.c.state("pin-token")));
}

TEST(PinRepair, APinKilledAtAnyWriteStepIsFinishedByTheNextPin) {
  for (int step = 1;; ++step) {
    SCOPED_TRACE("pin killed at write step " + std::to_string(step));
    test::CrashingDisk disk(step);
    PinHome h(disk);
    const LegacyHome l(h);
    const auto before = l.snapshot();
    const auto pinned = uninterrupted(l);

    Status s = h.pin();
    if (!disk.crashed()) {
      ASSERT_TRUE(s.ok()) << s.error().message();
      ASSERT_GT(step, 16);  // program copy, receipt, token and five files, two steps each
      return;
    }
    ASSERT_FALSE(s.ok());
    repairThenUnpin(l, pinned, before);
    if (HasFatalFailure()) return;
  }
}

TEST(PinRepair, AnUnpinKilledAtAnyWriteStepIsFinishedByPinningAgainOrByUnpinningAgain) {
  for (int step = 1;; ++step) {
    for (bool pinAgain : {true, false}) {
      SCOPED_TRACE("unpin killed at write step " + std::to_string(step) + (pinAgain ? ", pin again" : ", unpin again"));
      PinHome h;
      const LegacyHome l(h);
      const auto before = l.snapshot();
      const auto pinned = uninterrupted(l);
      ASSERT_TRUE(h.pin().ok());
      ASSERT_EQ(l.snapshot(), pinned);

      test::CrashingDisk disk(step);
      PinHome killed(disk);  // its context, on the same home
      Status u = restorePin(killed.ctx(), h.c);
      if (!disk.crashed()) {
        ASSERT_TRUE(u.ok()) << u.error().message();
        ASSERT_GT(step, 8);  // five files (two of them removed), token and receipt
        return;
      }
      ASSERT_FALSE(u.ok());
      if (pinAgain) {
        repairThenUnpin(l, pinned, before);
      } else {
        Status again = h.unpin();
        ASSERT_TRUE(again.ok()) << again.error().message();
        EXPECT_EQ(l.snapshot(), before);
        EXPECT_FALSE(test::exists(h.c.state("pin-receipt.toml")));
        EXPECT_FALSE(test::exists(h.c.state("pin-token")));
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Runs an action once, right after a file is moved into place at the chosen path.
class EditAfterMove final : public test::PassThroughDisk {
 public:
  EditAfterMove() : PassThroughDisk(platform::systemDisk()) {}
  void after(std::string target, std::function<void()> edit) {
    target_ = std::move(target);
    edit_ = std::move(edit);
  }
  Status replaceFile(const std::string& from, const std::string& to) override {
    Status s = inner().replaceFile(from, to);
    if (s && to == target_ && edit_) std::exchange(edit_, nullptr)();
    return s;
  }

 private:
  std::string target_;
  std::function<void()> edit_;
};

TEST(PinRepair, APinStoppedByAnEditorSavingBetweenTwoFilesIsFinishedByTheNextPin) {
  EditAfterMove disk;
  PinHome h(disk);
  const LegacyHome l(h);
  auto before = l.snapshot();
  const auto pinned = uninterrupted(l);
  disk.after(l.a, [&] { test::writeAll(l.config, readAll(l.config) + "# saved by an editor\r\n"); });

  Status s = h.pin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "配置在操作期间变化，固化未完成；请重新检查：" + l.config);
  EXPECT_EQ(readAll(l.a), pinned.at(l.a));
  // The pin never wrote config.toml: the editor's text is the user's, and the unpin gives it back.
  before[l.config] += "# saved by an editor\r\n";
  repairThenUnpin(l, pinned, before);
}

// A file that another program holds open without delete sharing (an editor, an antivirus
// scanner): moving a new text onto it fails, as Windows refuses it, until the holder lets go.
class HeldFile final : public test::PassThroughDisk {
 public:
  HeldFile() : PassThroughDisk(platform::systemDisk()) {}
  std::string held;
  Status replaceFile(const std::string& from, const std::string& to) override {
    if (to == held) return Error("MoveFileExW: The process cannot access the file because it is being used");
    return inner().replaceFile(from, to);
  }
};

// Drops what the receipt remembers of the texts written, as receipts of the earlier version are.
void asEarlierVersionReceipt(const PinHome& h) {
  const std::string path = h.c.state("pin-receipt.toml");
  std::string text = readAll(path), out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find('\n', at);
    next = next == std::string::npos ? text.size() : next + 1;
    const std::string line = text.substr(at, next - at);
    if (line.find("Written") == std::string::npos) out += line;
    at = next;
  }
  ASSERT_NE(out, text);
  test::writeAll(path, out);
}

// The user saves the file the stopped pin never wrote; neither an unpin nor a pin and an unpin
// take the user's text for the program's, with the receipt of this version or of the earlier one.
TEST(PinRepair, AFileAStoppedPinNeverWroteIsTheUsersAndSurvivesTheUnpin) {
  const std::string saved = "# work\r\nmodel_reasoning_effort = \"medium\"\r\nmodel = \"o3\"\r\n";
  for (bool earlierReceipt : {false, true}) {
    for (bool pinAgain : {false, true}) {
      SCOPED_TRACE(std::string(earlierReceipt ? "receipt of the earlier version" : "receipt of this version") +
                   (pinAgain ? ", pinned again then unpinned" : ", unpinned"));
      HeldFile disk;
      PinHome h(disk);
      const LegacyHome l(h);
      auto before = l.snapshot();
      disk.held = l.work;

      Status s = h.pin();
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().message(), "固化未完成，可重新修复或恢复：" + l.work);
      if (earlierReceipt) asEarlierVersionReceipt(h);
      disk.held.clear();
      test::writeAll(l.work, saved);
      before[l.work] = saved;

      if (pinAgain) {
        Status p = h.pin();
        ASSERT_TRUE(p.ok()) << p.error().message();
        EXPECT_EQ(test::stringAt(l.work, {"model"}), "gpt-6.2-astra");
      }
      Status u = h.unpin();
      ASSERT_TRUE(u.ok()) << u.error().message();
      EXPECT_EQ(l.snapshot(), before);
      EXPECT_FALSE(test::exists(h.c.state("pin-receipt.toml")));
    }
  }
}

// Files an unpin cut short had already given back are the user's: edited since, they are neither
// refused nor changed by the next unpin, and a pin after it takes them as they are now.
TEST(PinRepair, FilesAStoppedUnpinGaveBackAndTheUserEditedAreKept) {
  for (bool pinAgain : {false, true}) {
    SCOPED_TRACE(pinAgain ? "pinned again then unpinned" : "unpinned again");
    PinHome h;
    const LegacyHome l(h);
    auto before = l.snapshot();
    ASSERT_TRUE(h.pin().ok());

    // Killed after config.toml is given back (a.config.toml deleted, then config.toml's two steps).
    test::CrashingDisk disk(4);
    PinHome killed(disk);
    ASSERT_FALSE(restorePin(killed.ctx(), h.c).ok());
    ASSERT_EQ(readAll(l.config), before[l.config]);
    ASSERT_NE(readAll(l.work), before[l.work]);

    // The user adds a key the pin does not set and a comment, and changes a key the pin set.
    std::string edited = before[l.config];
    edited.replace(edited.find("model = \"o3\""), 12, "model = \"o1\"");
    edited += "hide_agent_reasoning = true\r\n# mine\r\n";
    test::writeAll(l.config, edited);
    before[l.config] = edited;

    if (pinAgain) {
      Status p = h.pin();
      ASSERT_TRUE(p.ok()) << p.error().message();
    }
    Status u = h.unpin();
    ASSERT_TRUE(u.ok()) << u.error().message();
    EXPECT_EQ(l.snapshot(), before);
  }
}

}  // namespace
}  // namespace orvel::pin
