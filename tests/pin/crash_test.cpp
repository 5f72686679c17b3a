// A pin killed at any write step leaves every file as it was or as planned, and pinning again or
// unpinning finishes the job.
#include <gtest/gtest.h>

#include "pin/apply.h"
#include "pin/crash_disk.h"
#include "pin/pin_fixture.h"
#include "pin/plan.h"
#include "pin/unpin.h"
#include "platform/paths.h"
#include "support/process.h"

namespace orvel::pin {
namespace {

using test::PinHome;
using test::readAll;
using test::stringAt;

const std::string kLegacy = "model = \"o3\"\n[profiles.work]\nsandbox_mode = \"read-only\"\n";
const std::string kOther = "# other\napproval_policy = \"never\"\n";

struct Files {
  std::string config, other, work;
};

Files setUp(const PinHome& h) {
  return {h.put("config.toml", kLegacy), h.put("other.config.toml", kOther), h.at("work.config.toml")};
}

std::string contentOf(const std::string& path) { return test::exists(path) ? readAll(path) : "<none>"; }

// Every file is either as it was or as planned.
void expectWholeFiles(const Files& f, const PinPlan& plan) {
  EXPECT_TRUE(contentOf(f.config) == kLegacy || contentOf(f.config) == plan.planned.at(f.config));
  EXPECT_TRUE(contentOf(f.other) == kOther || contentOf(f.other) == plan.planned.at(f.other));
  EXPECT_TRUE(contentOf(f.work) == "<none>" || contentOf(f.work) == plan.planned.at(f.work));
}

TEST(PinCrash, EveryWriteStepThenPinAgainOrUnpin) {
  for (int step = 1;; ++step) {
    SCOPED_TRACE("killed at write step " + std::to_string(step));
    for (bool thenUnpin : {false, true}) {
      test::CrashingDisk disk(step);
      PinHome h(disk);
      const Files f = setUp(h);
      auto plan = preparePin(h.ctx(), h.c, {h.home}, {});
      ASSERT_TRUE(plan.ok()) << plan.error().message();

      Status s = h.pin();
      if (!disk.crashed()) {
        ASSERT_TRUE(s.ok()) << s.error().message();
        ASSERT_GT(step, 4);  // the steps above covered program, receipt, token and files
        return;
      }
      ASSERT_FALSE(s.ok());
      expectWholeFiles(f, *plan);

      PinHome again;  // the same folders through the real disk
      const Context& ctx = again.ctx();
      const CodexHome& c = h.c;
      if (!thenUnpin) {
        Status p = pin::pin(ctx, c, {h.home}, test::kPinToken, {}, h.exe);
        ASSERT_TRUE(p.ok()) << p.error().message();
        EXPECT_EQ(stringAt(f.work, {"sandbox_mode"}), "read-only");
        EXPECT_EQ(stringAt(f.config, {"model"}), "gpt-6.2-astra");
        EXPECT_EQ(stringAt(f.config, {"profiles"}), "<absent>");
        Status u = restorePin(ctx, c);
        ASSERT_TRUE(u.ok()) << u.error().message();
      } else if (test::exists(h.c.state("pin-receipt.toml"))) {
        // Killed before the token was written: a token that is not there is nothing to remove.
        Status u = restorePin(ctx, c);
        ASSERT_TRUE(u.ok()) << u.error().message();
        EXPECT_FALSE(test::exists(h.c.state("pin-receipt.toml")));
        EXPECT_FALSE(test::exists(h.c.state("pin-token")));
      }
      EXPECT_EQ(contentOf(f.config), kLegacy);
      EXPECT_EQ(contentOf(f.other), kOther);
      EXPECT_EQ(contentOf(f.work), "<none>");
    }
  }
}

TEST(PinCrash, AProcessKilledHalfWayLeavesWholeFilesAndPinningAgainFinishes) {
  const char* runner = std::getenv("ORVEL_PIN_RUNNER");
  ASSERT_NE(runner, nullptr);
  PinHome h;
  const Files f = setUp(h);
  auto plan = preparePin(h.ctx(), h.c, {h.home}, {});
  ASSERT_TRUE(plan.ok());
  // Each file written is two steps (create the temporary file, move it into place): program copy,
  // receipt and token take 1 to 6, config.toml 7 and 8; step 10 is other.config.toml's move.
  {
    test::Background child(runner, {h.dir.path(), "10"}, h.dir / "runner.out");
    ASSERT_TRUE(child.waitForOutput("stopped"));
    child.kill();
  }
  expectWholeFiles(f, *plan);
  EXPECT_EQ(contentOf(f.config), plan->planned.at(f.config));
  EXPECT_EQ(contentOf(f.other), kOther);
  Status p = h.pin();
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(stringAt(f.work, {"sandbox_mode"}), "read-only");
  ASSERT_TRUE(h.unpin().ok());
  EXPECT_EQ(contentOf(f.config), kLegacy);
  EXPECT_EQ(contentOf(f.work), "<none>");
}

}  // namespace
}  // namespace orvel::pin
