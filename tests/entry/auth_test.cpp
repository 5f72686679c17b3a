// The authentication command that Codex runs: a program copy prints the token stored beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "entry/foreign_token.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel {
namespace {

// Holds two three-byte characters, a DEL and a tilde, so a change of encoding or a trimmed control
// character on the way to the output would show.
const std::string kToken = "orv-\xE4\xB8\xAD\xE6\x96\x87-0123456789abcdef\x7F~";

// Protects a token the way the program stores it. A failure throws, so a test never goes on with
// an unsealed file.
std::string sealed(const std::string& token) {
  auto s = platform::seal(token);
  if (!s) throw std::runtime_error("protect failed");
  return *s;
}

// A program copy in its own folder, as the connect leaves it in the state directory.
class ProgramCopy {
 public:
  ProgramCopy() {
    const std::filesystem::path from(test::hostPath(test::productExe()));
    // The extension of the built program is kept, since Windows needs it to start the copy.
    exe_ = dir_ / ("orvel-auth-1.2.0" + from.extension().string());
    // This overload throws when copying fails, which ends the test before anything is run.
    std::filesystem::copy_file(from, exe_);
  }
  std::string file(const std::string& name) const { return dir_ / name; }
  test::Outcome run(const std::string& option) const {
    // Home variables are removed: the command must not depend on them.
    return test::runProcess(exe_, {option}, std::string(),
                            {{"CODEX_HOME", std::nullopt}, {"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}});
  }

 private:
  test::TempDir dir_;
  std::string exe_;
};

// Both files lie side by side with different contents, so an option that reads the wrong one is
// noticed. The output must be the bare token, without a line break at the end.
TEST(Auth, PrintsExactlyTheStoredToken) {
  ProgramCopy copy;
  test::writeAll(copy.file("token"), sealed(kToken));
  test::writeAll(copy.file("pin-token"), sealed(kToken + "-pin"));
  const test::Outcome a = copy.run("--auth");
  EXPECT_EQ(a.exitCode, 0);
  // Compared inside EXPECT_TRUE so that a failure reports the byte count and not the token itself.
  EXPECT_TRUE(a.out == kToken) << "the output is not the stored token (" << a.out.size() << " bytes)";
  EXPECT_EQ(a.err, "");
  const test::Outcome p = copy.run("--pin-auth");
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_TRUE(p.out == kToken + "-pin") << "the output is not the stored pin token";
  EXPECT_EQ(p.err, "");
}

// Every bad file ends the same way: exit code 1 and silence on both streams. Even a link to a
// valid token is refused, and so is a correctly sealed token that breaks the token rules, for
// example one of 15 or 4097 bytes.
TEST(Auth, BadTokenFilesGiveExitOneAndNoOutput) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"missing", [](const std::string&) {}},
      {"empty", [](const std::string& p) { test::writeAll(p, ""); }},
      {"damaged",
       [](const std::string& p) {
         // One flipped bit in the last byte is enough damage; the length stays the same, so only a
         // check of the content can find it.
         std::string s = sealed(kToken);
         s[s.size() - 1] ^= 0x20;  // the signature at the end (Wine leaves some header bytes unchecked)
         test::writeAll(p, s);
       }},
      {"foreign", [](const std::string& p) { test::writeAll(p, test::foreignProtectedToken(kToken)); }},
      {"clear text", [](const std::string& p) { test::writeAll(p, kToken); }},
      {"a directory", [](const std::string& p) { test::makeDir(p); }},
      {"a link to a valid token file",
       [](const std::string& p) {
         test::writeAll(p + ".real", sealed(kToken));
         std::error_code ec;  // under Wine no link is made, which leaves the file missing
         // The link's target is the bare file name, which resolves within the link's own folder.
         std::filesystem::create_symlink(std::filesystem::path(p + ".real").filename(), p, ec);
       }},
      {"token too short", [](const std::string& p) { test::writeAll(p, sealed(std::string(15, 'a'))); }},
      {"token too long", [](const std::string& p) { test::writeAll(p, sealed(std::string(4097, 'a'))); }},
      {"token with a line break", [](const std::string& p) { test::writeAll(p, sealed(kToken + "\n")); }},
      {"token with a NUL", [](const std::string& p) { test::writeAll(p, sealed(kToken + '\0' + "x")); }},
  };
  for (const auto& c : cases) {
    ProgramCopy copy;
    c.make(copy.file("token"));
    // Taken after the bad file is made, so the comparison at the end shows whether the run itself
    // added or removed anything.
    const std::string before = test::listDir(copy.file(""));
    const test::Outcome o = copy.run("--auth");
    EXPECT_EQ(o.exitCode, 1) << c.name;
    EXPECT_TRUE(o.out.empty()) << c.name;
    EXPECT_TRUE(o.err.empty()) << c.name;
    EXPECT_EQ(test::listDir(copy.file("")), before) << c.name;
  }
}

// The pin token is valid, yet --auth must fail and not fall back to it. The second run proves that
// the file was usable and that the first failure came from the missing one.
TEST(Auth, ReadsOnlyItsOwnFile) {
  ProgramCopy copy;
  test::writeAll(copy.file("pin-token"), sealed(kToken));
  EXPECT_EQ(copy.run("--auth").exitCode, 1);
  EXPECT_EQ(copy.run("--pin-auth").exitCode, 0);
}

}  // namespace
}  // namespace orvel
