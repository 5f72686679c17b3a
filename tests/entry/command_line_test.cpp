// The command-line grammar, run against the real program: exit codes and exact output bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/platform.h"
#include "support/process.h"
#include "support/standin_fixture.h"
#include "support/temp_dir.h"

namespace orvel {
namespace {

using test::EnvChanges;
using test::Outcome;

constexpr char kUnsupported[] = "Unsupported option\n";
// What a check says when the task's script fails, and an unpin when nothing was pinned and the
// removal of a task a pin may have left cannot be confirmed (the task's name follows).
constexpr char kTaskUnchecked[] = "未全部完成：Windows 计划任务缺失、被禁用或已改变；请重新固化\n";
constexpr char kTaskUnconfirmed[] =
    "未全部完成：未能确认 Windows 后台监控任务已删除；请再次恢复，或在任务计划程序中检查并删除任务：";

// What --licenses prints in this build: the notice of every library linked in, each as its Debian
// package ships it, in this order, with one empty line between two.
std::string notice() {
  std::string out = test::readAll(test::hostPath("/usr/share/doc/libtomlplusplus-dev/copyright"));
#ifdef _WIN32
  // The static Windows build links the mingw-w64 runtime and winpthreads.
  out += "\n" + test::readAll(test::hostPath("/usr/share/doc/mingw-w64-x86-64-dev/copyright"));
#endif
  return out;
}

// The grammar table checks the exact bytes; this names what each build must hold.
TEST(CommandLine, LicenceNoticesOfThisBuild) {
  ASSERT_TRUE(notice().starts_with("Format: ")) << "the Debian notice files are missing";
  const Outcome o = test::runProcess(test::productExe(), {"--licenses"}, std::string());
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_TRUE(o.out.starts_with("Format: ")) << "the TOML library's notice comes first";
  EXPECT_NE(o.out.find("Upstream-Name: toml++"), std::string::npos);
#ifdef _WIN32
  EXPECT_NE(o.out.find("Files: mingw-w64-libraries/winpthreads/*"), std::string::npos);
#else
  EXPECT_EQ(o.out.find("winpthreads"), std::string::npos);
#endif
}
// The variables that name the user's home on either build.
EnvChanges noHome() { return {{"CODEX_HOME", std::nullopt}, {"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}}; }

TEST(CommandLine, GrammarTable) {
  // Every PowerShell script fails: the pinned actions stop at the first step that runs one.
  test::StandIn standIn;
  standIn.answer("", 1);
  test::TempDir t;
  const std::string home = t / "home";
  const std::string absent = t / "absent";
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exit;
  } rows[] = {
      {{"--version"}, "1.2.0\n", "", 0},
      {{"--version", "--bogus", "more"}, "1.2.0\n", "", 0},
      {{"--home", absent, "--version"}, "1.2.0\n", "", 0},
      {{"--version", "--home", absent}, "1.2.0\n", "", 0},
      {{"--home", "relative\\dir", "--version"}, "1.2.0\n", "", 0},
      {{"--licenses"}, notice(), "", 0},
      {{"--home", absent, "--licenses", "--version"}, notice(), "", 0},
      {{"--home"}, "", kUnsupported, 2},
      {{"--auth", "--version"}, "", kUnsupported, 2},
      {{"--version", "--auth"}, "1.2.0\n", "", 0},
      {{"--pin-auth", "x"}, "", kUnsupported, 2},
      {{"--watch", "--watch"}, "", kUnsupported, 2},
      {{"--home", absent, "--auth"}, "", kUnsupported, 2},
      {{"--bogus"}, "", kUnsupported, 2},
      {{"--VERSION"}, "", kUnsupported, 2},
      {{"--version=1"}, "", kUnsupported, 2},
      {{"-version"}, "", kUnsupported, 2},
      {{"--vers"}, "", kUnsupported, 2},
      {{""}, "", kUnsupported, 2},
      {{"--Home", absent, "--version"}, "", kUnsupported, 2},
      {{"--bogus", "--home", absent}, "", kUnsupported, 2},
      {{"--home=x", "--version"}, "", kUnsupported, 2},
      {{"--check", "--version"}, kTaskUnchecked, "", 1},
      {{"--unpin"}, kTaskUnconfirmed, "", 1},
      {{"--home", home, "--restore"}, "", "未完成：没有本工具创建的恢复记录\n", 1},
  };
  for (const auto& row : rows) {
    std::string label;
    for (const auto& a : row.args) label += "[" + a + "] ";
    const Outcome o = test::runProcess(test::productExe(), row.args, std::string(),
                                       {{"CODEX_HOME", home}, {"HOME", t / "user"}, {"USERPROFILE", t / "user"}});
    EXPECT_EQ(o.exitCode, row.exit) << label;
    if (row.out.ends_with("：")) {  // a name follows: the start, and a whole line
      EXPECT_EQ(o.out.substr(0, row.out.size()), row.out) << label;
      EXPECT_TRUE(o.out.size() > row.out.size() + 1 && o.out.ends_with("\n")) << label << o.out;
    } else {
      EXPECT_EQ(o.out, row.out) << label;
    }
    EXPECT_EQ(o.err, row.err) << label;
  }
  // DIR is only made absolute, never opened.
  EXPECT_FALSE(test::exists(absent));
}

TEST(CommandLine, StdinOptionsReadTheTokenThenRunTheAction) {
  test::TempDir t;
  const Outcome connect = test::runProcess(test::productExe(), {"--home", t / "h", "--install-stdin"},
                                           std::string(5000, 'k'));
  EXPECT_EQ(connect.exitCode, 1);
  EXPECT_EQ(connect.out, "");
  // 4097 bytes are read, which no token rule accepts; nothing reaches the gateway.
  EXPECT_EQ(connect.err, "未完成：请输入完整的 Orvel API Token（不能包含空格或换行）\n");

  test::StandIn standIn;
  standIn.answer("", 1);
  const Outcome pin = test::runProcess(test::productExe(), {"--home", t / "h", "--pin-stdin"}, "token\n",
                                       {{"HOME", t / "user"}, {"USERPROFILE", t / "user"}});
  EXPECT_EQ(pin.exitCode, 1);
  // The token is read, then checked once the homes are known: too short for any token rule.
  EXPECT_EQ(pin.out, "未全部完成：请输入完整的 Orvel API Token（不能包含空格或换行）\n");
  EXPECT_EQ(pin.err, "");
}

TEST(CommandLine, WatchRunsOneSilentCycleForTheHomeAboveTheProgramCopy) {
  // A copy in a throwaway home, as Task Scheduler runs it: the cycle works on that home only.
  test::StandIn standIn;
  standIn.answer("", 1);
  test::TempDir t;
  const std::string home = t / "home";
  const std::string copy = paths::join(paths::join(home, "orvel-connect"), "orvel-pin-1.2.0.exe");
  test::makeDir(paths::parent(copy));
  std::filesystem::copy_file(std::filesystem::path(test::hostPath(test::productExe())), std::filesystem::path(copy));
  const Outcome o = test::runProcess(copy, {"--watch"}, std::string(), {{"HOME", t / "user"}, {"USERPROFILE", t / "user"}});
  EXPECT_EQ(o.exitCode, 1);  // never pinned: the pinned credential is missing
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(test::exists(paths::join(paths::join(home, "orvel-connect"), "monitor-status.json")));
}

TEST(CommandLine, UnresolvableHomeEndsSilentlyBeforeAnyOption) {
  test::TempDir t;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--licenses"}, {"--bogus"}, {"--home", t.path(), "--version"}}) {
    const Outcome o = test::runProcess(test::productExe(), args, std::string(), noHome());
    EXPECT_EQ(o.exitCode, 1) << args[0];
    EXPECT_EQ(o.out, "") << args[0];
    EXPECT_EQ(o.err, "") << args[0];
  }
  // An empty CODEX_HOME counts as unset.
  EnvChanges empty = noHome();
  empty[0].second = "";
  const Outcome o = test::runProcess(test::productExe(), {"--version"}, std::string(), empty);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "");
}

}  // namespace
}  // namespace orvel
