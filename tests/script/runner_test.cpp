// The PowerShell runner against a stand-in powershell.exe found through the search path: what it
// passes, what it gives back, and what it refuses. The same tests run natively and under Wine.
#include <gtest/gtest.h>

#include <filesystem>

#include "script/encoded_command.h"
#include "script/powershell.h"
#include "platform/path_rules.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/standin_fixture.h"

namespace orvel::test {
namespace {

using ps::powershell;

const std::string kPrefix(ps::kOutputPrefix);

TEST(Runner, PassesTheScriptIntactAsTheFifthOfFiveArguments) {
  StandIn standIn;
  const std::string scripts[] = {
      "Write-Output '配置已固化'",
      "$a = 'it''s \"quoted\" ’typographic’'\r\n$b = \"x\"\nWrite-Output $a\n",
      "# 最近 30 分钟检测到\n\n\t`$(not run)\n",
      "Write-Output '\xF0\x9F\x98\x80 outside the BMP'",
      "",
  };
  for (const auto& script : scripts) {
    standIn.clear();
    auto out = powershell(script);
    ASSERT_TRUE(out.ok()) << out.error().message();
    ASSERT_TRUE(standIn.ran());
    EXPECT_EQ(standIn.script(), kPrefix + script);
    EXPECT_EQ(standIn.args(), (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-STA", "-EncodedCommand",
                                                        ps::encodedCommand(script)}));
  }
}

TEST(Runner, StartsTheFoundProgramHiddenWithNoInput) {
  StandIn standIn;
  writeAll(standIn.tmp / "input.txt", "input that the script must not see\n");
  {
    ScopedStdin input(standIn.tmp / "input.txt");
    ASSERT_TRUE(powershell("Write-Output 1").ok());
  }
  EXPECT_EQ(pathKey(standIn.fact("self")), pathKey(standIn.exe()));
  EXPECT_EQ(standIn.fact("stdin"), "null");
  EXPECT_EQ(standIn.fact("window"), "none");
}

TEST(Runner, TurnsInvalidUtf8IntoReplacementCharacters) {
  StandIn standIn;
  ASSERT_TRUE(powershell("Write-Output '\xFF\xC3'").ok());
  EXPECT_EQ(standIn.script(), kPrefix + "Write-Output '\xEF\xBF\xBD\xEF\xBF\xBD'");
}

TEST(Runner, GivesBackTheOutputBytesUnchanged) {
  StandIn standIn;
  const std::string answers[] = {
      "",
      "{\"Action\":\"pin\",\"Token\":\"\"}\r\n",
      "中文输出\n第二行",
      std::string("\0\xFF\xFE\r\r\n\x1A tail", 12),
  };
  for (const auto& answer : answers) {
    standIn.answer(answer, 0);
    auto out = powershell("Write-Output x");
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(*out, answer);
  }
}

TEST(Runner, MapsANonZeroExitToExitStatus) {
  StandIn standIn;
  for (const int code : {1, 2, 7, 255}) {
    standIn.answer("partial output\n", code);
    auto out = powershell("throw 'x'");
    ASSERT_FALSE(out.ok()) << "exit code " << code;
    EXPECT_EQ(out.error().message(), "exit status " + std::to_string(code));
  }
}

TEST(Runner, DrainsLargeOutputOnBothStreamsWithoutStalling) {
  StandIn standIn;
  constexpr std::size_t kBytes = 8 << 20;
  standIn.noise(kBytes);
  auto out = powershell("1..100000 | % { $_; [Console]::Error.WriteLine($_) }");
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->size(), kBytes);
  EXPECT_EQ(out->find_first_not_of("o\n"), std::string::npos) << "standard error leaked into the output";
}

TEST(Runner, MissingPowerShellIsAnErrorNotACrash) {
  TempDir empty;
  ScopedEnv env;
  env.set("PATH", empty.path());
  auto out = powershell("Write-Output 1");
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().message().find("powershell.exe not found"), std::string::npos) << out.error().message();
  EXPECT_TRUE(out.error().notFound());
}

// A powershell.exe in the current folder or behind a relative PATH entry is never run.
TEST(Runner, IgnoresTheCurrentFolderAndRelativePathEntries) {
  StandIn planted;  // only its copy below is used
  const std::string here = planted.tmp / "here";
  StandIn::copyInto(here);
  TempDir empty;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(std::u8string(here.begin(), here.end())));
  const std::string paths[] = {empty.path(), ".", std::string(".") + kPathSeparator + empty.path(), ""};
  for (const auto& path : paths) {
    planted.clear();
    planted.env.set("PATH", path);
    auto out = powershell("Write-Output 1");
    EXPECT_FALSE(out.ok()) << "PATH=" << path;
    EXPECT_FALSE(planted.ran()) << "PATH=" << path;
  }
  std::filesystem::current_path(before);
}

TEST(Runner, TakesTheFirstPathFolderThatHoldsIt) {
  StandIn standIn;
  const std::string later = StandIn::copyInto(standIn.tmp / "later");
  const std::string noExe = standIn.tmp / "nothing";
  makeDir(noExe);
  makeDir(paths::join(noExe, "powershell.exe"));  // a folder of that name is not the program
  standIn.env.set("PATH", noExe + kPathSeparator + standIn.tmp / "later" + kPathSeparator + standIn.dir());
  ASSERT_TRUE(powershell("Write-Output 1").ok());
  EXPECT_EQ(pathKey(standIn.fact("self")), pathKey(later));
}

TEST(Runner, StartsItFromAFolderWithSpacesAndChineseInItsName) {
  StandIn standIn;
  const std::string folder = standIn.tmp / "带 空格 的 folder";
  const std::string exe = StandIn::copyInto(folder);
  standIn.env.set("PATH", folder);
  auto out = powershell("Write-Output '中文'");
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(pathKey(standIn.fact("self")), pathKey(exe));
  EXPECT_EQ(standIn.script(), kPrefix + "Write-Output '中文'");
}

// The command line: the program's path, the four options and the encoded script, separated by
// spaces. Windows takes 32,767 characters with the terminating NUL.
std::size_t commandLineLength(const std::string& exe, std::size_t asciiScript) {
  const std::size_t utf16Bytes = 2 * (kPrefix.size() + asciiScript);
  const std::size_t encoded = (utf16Bytes + 2) / 3 * 4;
  return exe.size() + std::string(" -NoProfile -NonInteractive -STA -EncodedCommand ").size() + encoded;
}

TEST(Runner, RefusesAnEncodedScriptLongerThanAWindowsCommandLine) {
  StandIn standIn;
  ASSERT_EQ(standIn.exe().find(' '), std::string::npos) << "the length below assumes an unquoted path";
  std::size_t n = 0;
  while (commandLineLength(standIn.exe(), n + 1) + 1 <= 32767) ++n;

  auto fits = powershell(std::string(n, 'a'));
  ASSERT_TRUE(fits.ok()) << fits.error().message();
  EXPECT_EQ(standIn.script().size(), kPrefix.size() + n);

  standIn.clear();
  auto tooLong = powershell(std::string(n + 1, 'a'));
  ASSERT_FALSE(tooLong.ok());
  EXPECT_NE(tooLong.error().message().find("command line too long"), std::string::npos) << tooLong.error().message();
  EXPECT_FALSE(standIn.ran());

  // The limit follows the script's UTF-16 length, not its UTF-8 bytes: n Chinese characters
  // (3n bytes) fit as n ASCII ones do.
  standIn.clear();
  std::string chinese;
  for (std::size_t i = 0; i < n; ++i) chinese += "中";
  EXPECT_TRUE(powershell(chinese).ok());
  EXPECT_FALSE(powershell(std::string(64 * 1024, 'a')).ok());
}

}  // namespace
}  // namespace orvel::test
