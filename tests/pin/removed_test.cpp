// What the user removed after a pin stays removed: a project folder that is gone (deleted, turned
// into a file of the same name, or replaced by a link) is made again by neither a repair pin nor an
// unpin, nothing is written through the link, and both name the file while doing all the rest; a
// profile file the user deleted stays deleted and is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "pin/apply.h"
#include "pin/check.h"
#include "pin/pin_fixture.h"
#include "pin/unpin.h"
#include "platform/paths.h"

namespace orvel::pin {
namespace {

using test::exists;
using test::PinHome;
using test::readAll;

struct Removal {
  const char* name;
  // Takes the project's folder away; false when this system cannot make it (no links).
  std::function<bool(const std::string& project, const std::string& elsewhere)> apply;
};

const Removal kRemovals[] = {
    {"the project's .codex deleted",
     [](const std::string& project, const std::string&) {
       test::removeAll(paths::join(project, ".codex"));
       return true;
     }},
    {"the project's .codex turned into a file",
     [](const std::string& project, const std::string&) {
       test::removeAll(paths::join(project, ".codex"));
       test::writeAll(paths::join(project, ".codex"), "a file now\n");
       return true;
     }},
    {"the project moved and a link left in its place",
     [](const std::string& project, const std::string& elsewhere) {
       std::filesystem::rename(project, elsewhere);
       std::error_code ec;
       std::filesystem::create_directory_symlink(elsewhere, project, ec);
       return !ec && std::filesystem::is_symlink(project);
     }},
};

struct ProjectPin {
  explicit ProjectPin(PinHome& h) : h(h), project(h.dir / "proj"), elsewhere(h.dir / "moved") {
    projectConfig = h.putAt(paths::join(project, ".codex/config.toml"), "# project\r\nmodel = 'o3'\r\n");
    config = h.put("config.toml", configText());
  }
  std::string configText() const { return "model = \"o3\"\n[projects.'" + project + "']\ntrust_level = \"trusted\"\n"; }
  // The file behind the link, when there is one.
  std::string movedConfig() const { return paths::join(elsewhere, ".codex/config.toml"); }

  PinHome& h;
  std::string project, elsewhere, projectConfig, config;
};

TEST(Removed, ARepairPinMakesNoFolderAgainAndNamesTheFileItLeftOut) {
  for (const Removal& r : kRemovals) {
    SCOPED_TRACE(r.name);
    PinHome h;
    ProjectPin p(h);
    ASSERT_TRUE(h.pin({}, {p.project}).ok());
    const std::string pinnedProject = readAll(p.projectConfig);
    if (!r.apply(p.project, p.elsewhere)) {
      std::printf("skipped here (no links): %s\n", r.name);
      continue;
    }

    auto again = pin::pin(h.ctx(), h.c, {h.home}, test::kPinToken, {}, h.exe);
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(again->pinned, 1u);
    EXPECT_EQ(again->gone, std::vector<std::string>{p.projectConfig});
    EXPECT_FALSE(std::filesystem::is_directory(paths::join(p.project, ".codex")) &&
                 !std::filesystem::is_symlink(p.project));
    if (exists(p.movedConfig())) {
      EXPECT_EQ(readAll(p.movedConfig()), pinnedProject);  // not written through
    }
    // A file that cannot take effect is nothing to check.
    Status checked = checkPin(h.ctx(), h.c);
    EXPECT_TRUE(checked.ok()) << checked.error().message();

    auto undone = restorePin(h.ctx(), h.c);
    ASSERT_TRUE(undone.ok()) << undone.error().message();
    EXPECT_EQ(undone->gone, std::vector<std::string>{p.projectConfig});
    EXPECT_TRUE(undone->deleted.empty());
    EXPECT_EQ(readAll(p.config), p.configText());
    if (exists(p.movedConfig())) {
      EXPECT_EQ(readAll(p.movedConfig()), pinnedProject);
    }
    EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
    EXPECT_FALSE(exists(h.c.state("pin-token")));
    EXPECT_EQ(h.doubles.scripts.ran("orvel-monitor-removed").size(), 1u);
  }
}

TEST(Removed, AnUnpinSkipsTheFileNamesItAndRestoresEverythingElse) {
  for (const Removal& r : kRemovals) {
    SCOPED_TRACE(r.name);
    PinHome h;
    ProjectPin p(h);
    const std::string profile = h.put("work.config.toml", "model = \"o4-mini\"\n");
    ASSERT_TRUE(h.pin({}, {p.project}).ok());
    const std::string pinnedProject = readAll(p.projectConfig);
    if (!r.apply(p.project, p.elsewhere)) {
      std::printf("skipped here (no links): %s\n", r.name);
      continue;
    }

    auto undone = restorePin(h.ctx(), h.c);
    ASSERT_TRUE(undone.ok()) << undone.error().message();
    EXPECT_EQ(undone->gone, std::vector<std::string>{p.projectConfig});
    EXPECT_EQ(readAll(p.config), p.configText());
    EXPECT_EQ(readAll(profile), "model = \"o4-mini\"\n");
    if (exists(p.movedConfig())) {
      EXPECT_EQ(readAll(p.movedConfig()), pinnedProject);
    }
    EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
    EXPECT_FALSE(exists(h.c.state("pin-token")));
    EXPECT_EQ(h.doubles.scripts.ran("orvel-monitor-removed").size(), 1u);
  }
}

TEST(Removed, AProfileFileDeletedAfterThePinStaysDeletedAndIsNamed) {
  PinHome h;
  const std::string config = h.put("config.toml", "model = \"o3\"\n");
  const std::string profile = h.put("work.config.toml", "# work\nmodel = \"o3\"\n");
  const std::string empty = h.put("empty.config.toml", "");
  ASSERT_TRUE(h.pin().ok());
  test::removeAll(profile);
  test::removeAll(empty);

  auto undone = restorePin(h.ctx(), h.c);
  ASSERT_TRUE(undone.ok()) << undone.error().message();
  EXPECT_EQ(undone->deleted, (std::vector<std::string>{empty, profile}));
  EXPECT_TRUE(undone->gone.empty());
  EXPECT_FALSE(exists(profile));
  EXPECT_FALSE(exists(empty));
  EXPECT_EQ(readAll(config), "model = \"o3\"\n");
  EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
}

}  // namespace
}  // namespace orvel::pin
