// A pin or an unpin cut short at any write step, or a pin stopped by another program's edit, is
// finished by pinning again: every file as one uninterrupted pin leaves it, and the unpin after
// that gives back every byte from before the first pin.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "pin/apply.h"
#include "pin/crash_disk.h"
#include "pin/pin_fixture.h"
#include "pin/plan.h"
#include "pin/unpin.h"
#include "platform/paths.h"
#include "support/pass_through_disk.h"

namespace orvel::pin {
namespace {

using test::PinHome;
using test::readAll;

// A home of the older form, as an editor on Windows saves it: a byte-order mark, CR LF, comments,
// a profile in force and two embedded profiles whose values differ from the pinned ones; a
// profile file of its own; a trusted project with its own configuration.
struct LegacyHome {
  explicit LegacyHome(const PinHome& h) : h(h), project(h.dir / "project") {
    config = h.put("config.toml",
                   "\xEF\xBB\xBF# my Codex settings\r\n"
                   "profile = \"a\"\r\n"
                   "model = \"o3\" # the usual one\r\n"
                   "\r\n"
                   "[profiles.a]\r\n"
                   "model = \"o4-mini\"\r\n"
                   "approval_policy = \"never\"\r\n"
                   "\r\n"
                   "[profiles.zed]\r\n"
                   "model = \"gpt-5\"\r\n"
                   "sandbox_mode = \"read-only\"\r\n"
                   "\r\n"
                   "[projects.'" + project + "']\r\n"
                   "trust_level = \"trusted\"\r\n");
    work = h.put("work.config.toml", "# work\r\nmodel_reasoning_effort = \"low\"\r\n");
    projectConfig = h.putAt(paths::join(project, ".codex/config.toml"), "model = \"o3\"\n# project\n");
    a = h.at("a.config.toml");
    zed = h.at("zed.config.toml");
  }

  std::vector<std::string> all() const { return {a, config, work, zed, projectConfig}; }

  // Every file's bytes, "<none>" for a missing one.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const std::string& p : all()) out[p] = test::exists(p) ? readAll(p) : "<none>";
    return out;
  }

  const PinHome& h;
  std::string project, config, work, projectConfig, a, zed;
};

// The pin that nothing interrupts, as planned before it starts.
std::map<std::string, std::string> uninterrupted(const LegacyHome& l) {
  auto plan = preparePin(l.h.ctx(), l.h.c, {l.h.home}, {});
  EXPECT_TRUE(plan.ok()) << plan.error().message();
  std::map<std::string, std::string> out;
  for (const std::string& p : l.all()) out[p] = plan.ok() ? plan->planned.at(p) : "";
  return out;
}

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
  const auto before = l.snapshot();
  const auto pinned = uninterrupted(l);
  disk.after(l.a, [&] { test::writeAll(l.config, readAll(l.config) + "# saved by an editor\r\n"); });

  Status s = h.pin();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "配置在操作期间变化，固化未完成；请重新检查：" + l.config);
  EXPECT_EQ(readAll(l.a), pinned.at(l.a));
  repairThenUnpin(l, pinned, before);
}

}  // namespace
}  // namespace orvel::pin
