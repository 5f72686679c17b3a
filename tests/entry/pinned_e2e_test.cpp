// The real program pins, checks and unpins through the test gateway, with the stand-in PowerShell
// answering its scripts and keeping its scheduled task: the command-line options, the dialog run
// and its message boxes, and the monitor started from the pin program copy as Task Scheduler would.
// Every run gets a user folder of its own (HOME and USERPROFILE), never the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "gateway/test_gateway.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/process.h"
#include "support/standin_fixture.h"
#include "support/env.h"
#include "support/temp_dir.h"
#ifdef ORVEL_FORMS_CHECK
#include "support/ps_parse.h"
#endif

namespace orvel::test {
namespace {


std::string pinnedText(int files) {
  // The count is of files pinned, not homes: 2 for the fixture's own pair, 3 when a second home
  // adds its config.toml.
  return "已固化 " + std::to_string(files) +
         " 个配置文件，已登记后台监控。\n"
         "请保存任务，完全退出并重新打开 Codex，用新会话验证，再重启复验。\n"
         "已覆盖当前用户默认目录、已检测 CODEX_HOME、各 profile、已登记项目及所选目录的父级配置。\n"
         "监控每分钟检查配置与新增错误日志，每 5 分钟上报状态。\n"
         "显式启动参数、WSL、其他用户、新增子目录覆盖仍需单独检查；未进行真实模型调用验收。";
}
// These texts have no final newline, because a message box shows them as they are; tests that read
// standard output add "\n" themselves.
constexpr char kChecked[] =
    "固化字段检查通过，监控上报已完成。请在 Codex 新会话实际发送消息，再重启电脑复验。此检查不代表实际模型调用已通过。";
constexpr char kUnpinned[] = "已恢复固化前的配置；旧版连接器的备份和凭据保持原样。请自行重启 Codex。";
constexpr char kFirstPin[] = "未全部完成：首次固化请填写自己的 Orvel OpenAI 分组 Token";
// A pin and a check that find the lock taken both end with this text.
constexpr char kBusy[] = "未全部完成：另一个配置或监控操作正在运行，未修改";

// The BOM, the CRLF line ends, the comments and the spacing are there because rewriting the parsed
// TOML would lose them; only putting back the saved bytes gives an equal string. The '#' also ends
// the last hex escape: a hex digit in its place would be read as part of \xBF.
const std::string kConfig = "\xEF\xBB\xBF# mine\r\nmodel = \"o3\"  # keep\r\n\r\n[projects.x]\r\ny = 1\r\n";
// Plain LF and no BOM, unlike kConfig, so the two files together cover both styles of text.
const std::string kProfile = "model = \"gpt-4.1\"\n";

class PinnedEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    gw = TestGateway::plain();
    ASSERT_NE(gw, nullptr) << "the test gateway is not running";
    // One scripted body answers all requests of a pin: the key verification, the catalog and the
    // report.
    gw->script({{"body", test::kPinGatewayBody}});
    standIn.keepTasks();
    standIn.logScripts();
    makeDir(home);
    writeAll(at("config.toml"), kConfig);
    // A second file beside config.toml: the program has to find it as a profile by itself, which
    // is why a plain pin reports 2 files.
    writeAll(at("work.config.toml"), kProfile);
  }

  std::string at(const std::string& name) const { return paths::join(home, name); }
  // The state folder is in the default home even when --home names another one, so this path
  // serves those tests too.
  std::string state(const std::string& name) const { return paths::join(paths::join(home, "orvel-connect"), name); }

  // CODEX_HOME is removed, not emptied, so that a value on the developer's machine cannot lead the
  // run to a real home. The default home then follows from HOME or USERPROFILE and is `home`, the
  // .codex folder under `user`.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "") const {
    return runProcess(productExe(), args, input,
                      {{"HOME", user}, {"USERPROFILE", user}, {"CODEX_HOME", std::nullopt}}, user);
  }
  // The line end is sent as a console or a pipe would send it. The program has to drop it: a later
  // --pin-auth must print exactly kToken.
  Outcome pin(const std::string& token = kToken) const { return run({"--pin-stdin"}, token + "\r\n"); }

  // The dialog prints `answer`; every script run after the dialog's is returned.
  std::vector<std::string> afterDialog(std::size_t before) const {
    // Callers take `before` from the log size ahead of a run, so the slice starts with that run's
    // first script. With 4 scripts logged before and 6 now, it holds the fifth and the sixth. The
    // min keeps the start inside the log if the log is shorter than `before`.
    const auto all = standIn.loggedScripts();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }
  // The three tests below look for text that the program's scripts contain. Rewording a script can
  // make its kind unrecognisable here, and then the counts of dialogs, boxes or balloons fail
  // although the program still works.
  static bool isDialog(const std::string& s) { return s.find("Windows.Forms.FolderBrowserDialog") != std::string::npos; }
  static bool isMessageBox(const std::string& s) { return s.find("[Windows.Forms.MessageBox]::Show(") != std::string::npos; }
  static bool isBalloon(const std::string& s) { return s.find("ShowBalloonTip") != std::string::npos; }
  std::vector<std::string> messageBoxes(std::size_t before) const {
    std::vector<std::string> out;
    for (const auto& s : afterDialog(before)) {
      if (isMessageBox(s)) out.push_back(s);
    }
    return out;
  }
  // Runs the program without options, the dialog answering `answer`.
  Outcome dialog(const std::string& answer) {
    // The answer goes to scripts that contain this word, which the dialog's script does. The table
    // of dialog actions calls this once a step, so a newer answer has to win over the earlier
    // ones.
    standIn.answerWhen("FolderBrowserDialog", answer);
    return run({});
  }
  // Reports are the POST requests; key verification and catalog are GETs. Each comparison adds 0
  // or 1, and a record without a method counts as 0.
  std::size_t posts() const {
    std::size_t n = 0;
    for (const auto& r : gw->requests()) n += r.value("method", "") == "POST";
    return n;
  }
  // Deletes the task files directly, as if the task had been removed outside the program, so the
  // receipt and the pinned files still say that it exists. The folder itself stays; the iterator
  // throws if it is not there.
  void removeTasks() const {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(standIn.tmp / "tasks"))) {
      std::filesystem::remove(entry.path());
    }
  }

  TestGateway* gw = nullptr;
  StandIn standIn;
  TempDir dir;
  // Members are initialised in the order of their declaration: `dir` must stand before `user`, and
  // `user` before `home`, as each is built from the one above.
  std::string user = dir / "user";
  std::string home = paths::join(user, ".codex");
};

// The message of a message box script, as the single-quoted literal it holds.
std::string literal(const std::string& text) {
  std::string out = "'";
  // PowerShell writes a quote inside a single-quoted literal as two, so O'Brien becomes
  // 'O''Brien'. Going byte by byte is fine for the Chinese text, since no byte of a multi-byte
  // UTF-8 character equals a quote. Line breaks stay as they are.
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

TEST_F(PinnedEndToEnd, PinCheckUnpinGivesBackTheExactBytes) {
  const Outcome p = pin();
  EXPECT_EQ(p.exitCode, 0) << p.out;
  EXPECT_EQ(p.out, pinnedText(2) + "\n");
  EXPECT_EQ(p.err, "");
  EXPECT_NE(readAll(at("config.toml")), kConfig);
  EXPECT_NE(readAll(at("work.config.toml")), kProfile);
  EXPECT_TRUE(exists(state("pin-receipt.toml")));
  EXPECT_TRUE(exists(state("monitor-status.json")));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both programs in full on a mismatch.
  EXPECT_TRUE(readAll(state("orvel-pin-1.2.0.exe")) == readAll(hostPath(productExe())));
  EXPECT_EQ(listDir(standIn.tmp / "tasks").empty(), false);
  // The pin program copy, run the way Codex runs it, prints the token.
  const Outcome auth = runProcess(state("orvel-pin-1.2.0.exe"), {"--pin-auth"});
  // This run is given no HOME or USERPROFILE of the test, so the copy has to find the pinned token
  // from the folder it stands in.
  EXPECT_EQ(auth.exitCode, 0);
  // Equality also means that no newline follows the token. EXPECT_TRUE with a fixed message keeps
  // the token itself out of the test's output.
  EXPECT_TRUE(auth.out == kToken) << "--pin-auth did not print the pinned token";
  // The token is in no script and no task.
  for (const auto& s : standIn.loggedScripts()) EXPECT_EQ(s.find(kToken), std::string::npos);

  gw->script({{"body", test::kPinGatewayBody}});
  const Outcome c = run({"--check"});
  EXPECT_EQ(c.exitCode, 0) << c.out;
  EXPECT_EQ(c.out, std::string(kChecked) + "\n");
  EXPECT_EQ(c.err, "");

  const Outcome u = run({"--unpin"});
  EXPECT_EQ(u.exitCode, 0) << u.out;
  EXPECT_EQ(u.out, std::string(kUnpinned) + "\n");
  EXPECT_EQ(u.err, "");
  // Whole-file equality covers the BOM, the line ends and the comments, not just the values of the
  // keys.
  EXPECT_TRUE(readAll(at("config.toml")) == kConfig) << readAll(at("config.toml"));
  EXPECT_TRUE(readAll(at("work.config.toml")) == kProfile) << readAll(at("work.config.toml"));
}

TEST_F(PinnedEndToEnd, ASecondPinWithoutATokenReusesThePinnedOne) {
  ASSERT_EQ(pin().exitCode, 0);
  gw->script({{"body", test::kPinGatewayBody}});
  // Only blanks and a line end count as no token. With a pin in place that means reusing its
  // token, where a first pin would ask for one.
  const Outcome again = run({"--pin-stdin"}, "  \r\n");
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(again.out, pinnedText(2) + "\n");
  std::size_t gets = 0;
  for (const auto& r : gw->requests()) {
    if (r.value("method", "") == "GET") {
      ++gets;
      // The expected header goes through recordedAuthorization so that it has the same form as the
      // one in the gateway's log.
      EXPECT_EQ(header(r, "Authorization"), recordedAuthorization(std::string("Bearer ") + kToken));
    }
  }
  // Without this the loop above would also pass if no GET had been sent at all.
  EXPECT_GE(gets, 2u);  // key verification and catalog
}

TEST_F(PinnedEndToEnd, RefusedPinsWriteNothing) {
  // An empty `message` means that only the common prefix is checked. The cases share one home,
  // which works because each must leave it untouched: had one of them pinned, the next would no
  // longer be a first pin. In the catalog case the same body answers both requests; it names a
  // usable model but is no catalog. In the last case the line break is inside the input, so it is
  // refused, unlike one at the end.
  const struct {
    const char* name;
    nlohmann::json answer;
    std::string input;
    std::string message;
  } cases[] = {
      {"first pin without a token", {{"body", test::kPinGatewayBody}}, "\r\n", kFirstPin},
      {"token refused", {{"status", 401}}, std::string(kToken) + "\n", ""},
      {"wrong model group", {{"body", R"({"data":[{"id":"glm-4.6"}]})"}}, std::string(kToken) + "\n", ""},
      {"catalog fails", {{"body", R"({"data":[{"id":"gpt-6.2-astra"}]})"}}, std::string(kToken) + "\n", ""},
      {"token with a line break", {{"body", test::kPinGatewayBody}}, "orvel-test-token\n5f2c9a7e41d0b8c3",
       "未全部完成：请输入完整的 Orvel API Token（不能包含空格或换行）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gw->script(c.answer);
    const Outcome o = run({"--pin-stdin"}, c.input);
    EXPECT_EQ(o.exitCode, 1);
    // rfind with position 0 matches at the start only, so this is a prefix test.
    EXPECT_EQ(o.out.rfind("未全部完成：", 0), 0u) << o.out;
    if (!c.message.empty()) {
      EXPECT_EQ(o.out, c.message + "\n");
    }
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(readAll(at("config.toml")) == kConfig);
    EXPECT_TRUE(readAll(at("work.config.toml")) == kProfile);
    EXPECT_FALSE(exists(state("pin-receipt.toml")));
    // The key verification succeeds in the catalog case, so this also shows that the model list is
    // not written before the catalog has been accepted.
    EXPECT_FALSE(exists(state("models.json")));
    EXPECT_EQ(listDir(standIn.tmp / "tasks"), "");
    EXPECT_EQ(posts(), 0u);
  }
  // A first pin without a token asks for one before any request.
  gw->script({{"body", test::kPinGatewayBody}});
  // Nothing at all on standard input this time, not even a line end. The outcome is ignored
  // because only the request log matters here.
  run({"--pin-stdin"}, "");
  EXPECT_TRUE(gw->requests().empty());
}

// A profile file held open without delete sharing (an editor, a virus scanner) stops the pin at
// that file. The user then saves the file: it was never written, so it is the user's own text, which
// neither the unpin nor a pin and an unpin after it may take back.
TEST_F(PinnedEndToEnd, AFileHeldOpenStopsThePinAndTheUsersNewTextSurvives) {
  // The variable names the helper program that holds the file; where it is not set the test is
  // skipped.
  const auto holderProgram = platform::getEnv("ORVEL_FILE_HOLDER");
  if (!holderProgram) GTEST_SKIP() << "holding a file without delete sharing is a Windows matter";
  // Differs from kProfile in its comment, its line ends and its keys, so a restore from the text
  // seen by the stopped pin cannot pass for the user's own save.
  const std::string saved = "# work\r\nmodel_reasoning_effort = \"medium\"\r\nmodel = \"o3\"\r\n";
  for (bool pinAgain : {false, true}) {
    SCOPED_TRACE(pinAgain ? "pinned again, then unpinned" : "unpinned");
    // SetUp runs once for the test, not once a round, so both files are put back to their first
    // text here.
    writeAll(at("config.toml"), kConfig);
    writeAll(at("work.config.toml"), kProfile);
    {
      Background holder(*holderProgram, {at("work.config.toml")}, dir / "file-holder.out");
      // Pinning before the helper reports "held" would be a race: the pin could replace the file
      // before it is open.
      ASSERT_TRUE(holder.waitForOutput("held")) << readAll(dir / "file-holder.out");
      const Outcome p = pin();
      EXPECT_EQ(p.exitCode, 1) << p.out;
      // The path in the message is the held profile, which shows that the pin got as far as that
      // file and stopped there.
      EXPECT_EQ(p.out, "未全部完成：固化未完成，可重新修复或恢复：" + at("work.config.toml") + "\n");
      EXPECT_TRUE(readAll(at("work.config.toml")) == kProfile);
      // Released before the save below, which stands for the user's editor writing the file after
      // the failed pin.
      holder.kill();
    }
    writeAll(at("work.config.toml"), saved);
    if (pinAgain) {
      gw->script({{"body", test::kPinGatewayBody}});
      // This pin meets the saved text as the file's original. The unpin must then return to
      // `saved`, not to the kProfile text that the stopped pin had met.
      const Outcome p = pin();
      EXPECT_EQ(p.exitCode, 0) << p.out;
    }
    const Outcome u = run({"--unpin"});
    EXPECT_EQ(u.exitCode, 0) << u.out;
    EXPECT_EQ(u.out, std::string(kUnpinned) + "\n");
    EXPECT_TRUE(readAll(at("work.config.toml")) == saved) << readAll(at("work.config.toml"));
    EXPECT_TRUE(readAll(at("config.toml")) == kConfig) << readAll(at("config.toml"));
    EXPECT_FALSE(exists(state("pin-receipt.toml")));
    // The next round's first pin needs an answer ready; the top of the loop resets only the files.
    gw->script({{"body", test::kPinGatewayBody}});
  }
}

TEST_F(PinnedEndToEnd, APinWhileTheLockIsHeldChangesNothing) {
  // ORVEL_LOCK_HOLDER has to be set wherever these tests run: it is dereferenced at once, with no
  // skip as for the file holder. The helper is given the default home, since the lock belongs to
  // that home.
  Background holder(*platform::getEnv("ORVEL_LOCK_HOLDER"), {home}, dir / "holder.out");
  // Until the helper says so the lock may still be free, and the pin could take it first and
  // succeed.
  ASSERT_TRUE(holder.waitForOutput("held\n"));
  const Outcome o = pin();
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, std::string(kBusy) + "\n");
  EXPECT_TRUE(readAll(at("config.toml")) == kConfig);
  EXPECT_FALSE(exists(state("pin-receipt.toml")));
  EXPECT_EQ(listDir(standIn.tmp / "tasks"), "");
}

TEST_F(PinnedEndToEnd, ACheckWithTheTaskMissingSendsNoReport) {
  ASSERT_EQ(pin().exitCode, 0);
  removeTasks();
  gw->script({{"body", test::kPinGatewayBody}});
  const Outcome c = run({"--check"});
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_EQ(c.out, "未全部完成：Windows 计划任务缺失、被禁用或已改变；请重新固化\n");
  // The task is looked at before the gateway is contacted. The requests of the pin above are gone
  // from the log because the gateway was scripted again after it.
  EXPECT_TRUE(gw->requests().empty());
}

TEST_F(PinnedEndToEnd, ACheckNamesADriftMadeByHandAndReportsIt) {
  ASSERT_EQ(pin().exitCode, 0);
  std::string text = readAll(at("config.toml"));
  // kConfig has no service_tier, so this line was written by the pin. The assertion stops the test
  // if the pin no longer writes it, since there would be nothing to alter.
  const auto where = text.find("service_tier = \"default\"");
  ASSERT_NE(where, std::string::npos) << text;
  // 24 is the length of the text searched for: 15 characters up to the opening quote and 9 for
  // "default" with its quotes. The rest of the file stays as the pin wrote it, so this one value
  // is the whole drift.
  text.replace(where, 24, "service_tier = \"flex\"");
  writeAll(at("config.toml"), text);
  gw->script({{"body", test::kPinGatewayBody}});
  const Outcome c = run({"--check"});
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_EQ(c.out, "未全部完成：配置偏离 Orvel，请固化并修复：" + at("config.toml") +
                       "\n异常状态已交监控处理；请修复后用新会话验证\n");
  // One report from the check alone; the pin's own was dropped from the log by the scripting just
  // above.
  ASSERT_EQ(posts(), 1u);
  EXPECT_NE(gw->requests().back().value("body", "").find("config_drift"), std::string::npos);
}

TEST_F(PinnedEndToEnd, ACheckAfterARecentLogEventWarnsButPasses) {
  ASSERT_EQ(pin().exitCode, 0);
  const std::string log = paths::join(at("log"), "codex-tui.log");
  makeDir(at("log"));
  // The log must exist, empty, before the first check. A line already in it would be taken as old
  // along with the file, and only what is added later counts as an event.
  writeAll(log, "");
  gw->script({{"body", test::kPinGatewayBody}});
  ASSERT_EQ(run({"--check"}).out, std::string(kChecked) + "\n");  // the first cycle that sees the file takes it
  // The time in this line is fixed, so the warning cannot hang on that time being close to the
  // run.
  writeAll(log, "2026-12-15T15:03:49Z  WARN codex_core::codex: exceeded retry limit, last status: 429 Too Many Requests\n");
  const std::string warning =
      "固化字段检查通过，但最近 30 分钟检测到启动错误（可能早于本次修复）：\n"
      "Codex 返回 429，请停止反复重试并核对 Key 分组、模型和额度。429 不能单独证明 Key 错配或被封；请打开连接器检查。\n"
      "异常状态已交监控处理；请用新会话实际验证，不能据此判断已恢复。";
  gw->script({{"body", test::kPinGatewayBody}});
  const Outcome c = run({"--check"});
  // A recent log error alone does not fail the check: the pinned fields are right, and the error
  // may be older than the repair.
  EXPECT_EQ(c.exitCode, 0);
  EXPECT_EQ(c.out, warning + "\n");

  // The same from the dialog: a message box that holds the warning.
  gw->script({{"body", test::kPinGatewayBody}});
  const std::size_t before = standIn.loggedScripts().size();
  const Outcome d = dialog(R"({"Action":"check","Token":"","Project":""})");
  EXPECT_EQ(d.exitCode, 0);
  const auto shown = messageBoxes(before);
  ASSERT_EQ(shown.size(), 1u);
  // The closing quote and the newline after it make this a match of the whole message, not of its
  // beginning.
  EXPECT_NE(shown[0].find("$message = " + literal(warning) + "\n"), std::string::npos) << shown[0];
}

TEST_F(PinnedEndToEnd, UnpinWithoutAPinUndoesTheConnectOrSaysThereIsNothing) {
  Outcome u = run({"--unpin"});
  EXPECT_EQ(u.exitCode, 1);
  EXPECT_EQ(u.out, "未全部完成：没有本工具创建的恢复记录\n");

  // Connects with the older option, which leaves no pin receipt; the unpin after it has to undo
  // that connect instead.
  const Outcome c = run({"--install-stdin"}, kToken);
  ASSERT_EQ(c.exitCode, 0) << c.err;
  EXPECT_NE(readAll(at("config.toml")), kConfig);
  u = run({"--unpin"});
  EXPECT_EQ(u.exitCode, 0) << u.out;
  EXPECT_EQ(u.out, std::string(kUnpinned) + "\n");
  EXPECT_TRUE(readAll(at("config.toml")) == kConfig);
  EXPECT_FALSE(exists(state("token")));
}

// A pin killed while its hidden PowerShell registers the monitor task takes that PowerShell with
// it: the registration cannot land after the unpin that follows and leave a task behind.
TEST_F(PinnedEndToEnd, AKilledPinTakesItsHiddenPowerShellWithIt) {
  // A complete pin comes first so that the later run can reuse its token. It has to finish before
  // the hold is set, or its own registration would wait as well.
  ASSERT_EQ(pin().exitCode, 0);
  const std::string hold = dir / "hold";
  standIn.env.set("ORVEL_STANDIN_HOLD", hostPath(hold));
  // Only scripts with this text are held, so the unpin further down can run its own scripts while
  // the hold is still set.
  standIn.env.set("ORVEL_STANDIN_HOLD_ON", "Register-ScheduledTask");
  // With the task gone the repair has to register it again, which is the moment the test needs.
  removeTasks();
  gw->script({{"body", test::kPinGatewayBody}});
  // Optional so that the process can be started inside the block below and still be there after
  // it.
  std::optional<Background> pinning;
  {
    // A repair: no token on standard input, the pinned one is used.
    ScopedEnv env;
    // Background is given no environment of its own here, so the test's is changed while the
    // process starts. ScopedEnv puts it back at the end of the block.
    env.set("HOME", user);
    env.set("USERPROFILE", user);
    env.set("CODEX_HOME", std::nullopt);
    pinning.emplace(productExe(), std::vector<std::string>{"--pin-stdin"}, dir / "pin.out");
  }
  // Waits up to 2000 times 10 ms, about 20 seconds, for the registration to begin. Killing the pin
  // earlier would prove nothing, as no PowerShell would be running yet.
  for (int i = 0; i < 2000 && !exists(hold + ".started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(exists(hold + ".started")) << readAll(dir / "pin.out");
  const long long powershell = std::stoll(readAll(hold + ".started"));
  pinning->kill();
  EXPECT_TRUE(processEnds(powershell)) << "the hidden PowerShell outlived the killed pin";

  const Outcome u = run({"--unpin"});
  EXPECT_EQ(u.exitCode, 0) << u.out;
  writeAll(hold, "");  // a PowerShell still waiting would register the task now
  EXPECT_TRUE(processEnds(powershell));
  EXPECT_EQ(listDir(standIn.tmp / "tasks"), "");
  EXPECT_TRUE(readAll(at("config.toml")) == kConfig);
}

// What a pin left without its receipt (a task registered late, a credential) goes with the next
// unpin, which says what it removed and succeeds; then there is nothing left to say but that.
TEST_F(PinnedEndToEnd, ALoneUnpinRemovesWhatAPinLeftBehindAndSaysWhat) {
  ASSERT_EQ(pin().exitCode, 0);
  const std::string tasks = standIn.tmp / "tasks";
  // The task's name is the stem of its file. The lambda returns a string, so it cannot use ASSERT
  // itself; it returns an empty one if there is no task, and the assertion after it stops the
  // test.
  const std::string taskName = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(tasks))) {
      return entry.path().stem().string();
    }
    return std::string();
  }();
  ASSERT_FALSE(taskName.empty());
  const std::string task = readAll(standIn.taskFile(taskName));
  const std::string token = readAll(state("pin-token"));
  ASSERT_EQ(run({"--unpin"}).exitCode, 0);
  // Putting back the task and the credential after a complete unpin gives the wanted state:
  // leftovers of a pin with no receipt to name them.
  writeAll(standIn.taskFile(taskName), task);
  writeAll(state("pin-token"), token);

  Outcome u = run({"--unpin"});
  EXPECT_EQ(u.exitCode, 0) << u.out;
  EXPECT_EQ(u.out, "没有需要恢复的固化配置；已删除此前操作留下的：\nWindows 后台监控任务：" + taskName +
                       "\n固化凭据：" + state("pin-token") + "\n");
  EXPECT_EQ(listDir(tasks), "");
  EXPECT_FALSE(exists(state("pin-token")));
  EXPECT_TRUE(readAll(at("config.toml")) == kConfig);

  // The leftovers are gone now, so the same command fails as it does in a home that was never
  // pinned.
  u = run({"--unpin"});
  EXPECT_EQ(u.exitCode, 1);
  EXPECT_EQ(u.out, "未全部完成：没有本工具创建的恢复记录\n");
}

TEST_F(PinnedEndToEnd, ACheckWhileAnotherOperationHoldsTheLockSaysSo) {
  ASSERT_EQ(pin().exitCode, 0);
  Background holder(*platform::getEnv("ORVEL_LOCK_HOLDER"), {home}, dir / "holder.out");
  ASSERT_TRUE(holder.waitForOutput("held\n"));
  // Both counts are taken after the pin and compared after the check, so the pin's own scripts and
  // reports do not matter.
  const std::size_t scripts = standIn.loggedScripts().size();
  const std::size_t reports = posts();
  const Outcome c = run({"--check"});
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_EQ(c.out, std::string(kBusy) + "\n");
  EXPECT_EQ(standIn.loggedScripts().size(), scripts);  // not even the task was looked at
  EXPECT_EQ(posts(), reports);
}

TEST_F(PinnedEndToEnd, AnotherHomeIsPinnedTooWithTheStateInTheDefaultHome) {
  // A space, an apostrophe and Chinese characters, to show that the path survives the command
  // line, the receipt and the PowerShell scripts.
  const std::string other = dir / "其他 O'Brien";
  const std::string otherConfig = "model = \"o3\"\n";
  makeDir(other);
  writeAll(paths::join(other, "config.toml"), otherConfig);
  const Outcome p = run({"--home", other, "--pin-stdin"}, kToken);
  EXPECT_EQ(p.exitCode, 0) << p.out;
  // Two files of the default home and one of the other.
  EXPECT_EQ(p.out, pinnedText(3) + "\n");
  EXPECT_NE(readAll(paths::join(other, "config.toml")), otherConfig);
  EXPECT_NE(readAll(at("config.toml")), kConfig);
  EXPECT_TRUE(exists(state("pin-receipt.toml")));
  EXPECT_TRUE(exists(state("orvel-pin-1.2.0.exe")));
  EXPECT_FALSE(exists(paths::join(other, "orvel-connect")));

  gw->script({{"body", test::kPinGatewayBody}});
  const Outcome c = run({"--home", other, "--check"});
  EXPECT_EQ(c.out, std::string(kChecked) + "\n");
  const Outcome u = run({"--home", other, "--unpin"});
  EXPECT_EQ(u.out, std::string(kUnpinned) + "\n");
  EXPECT_TRUE(readAll(paths::join(other, "config.toml")) == otherConfig);
  EXPECT_TRUE(readAll(at("config.toml")) == kConfig);
}

TEST_F(PinnedEndToEnd, TheDialogForAnotherHomeListsBothAndPinsBoth) {
  const std::string other = dir / "other";
  makeDir(other);
  writeAll(paths::join(other, "config.toml"), "model = \"o3\"\n");
  const nlohmann::json answer = {{"Action", "pin"}, {"Token", kToken}, {"Project", ""}};
  // Set directly because dialog() runs the program without options, and this run needs --home.
  standIn.answerWhen("FolderBrowserDialog", answer.dump());
  const Outcome o = run({"--home", other});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, "");
  const auto scripts = standIn.loggedScripts();
  const auto dialogScript = std::find_if(scripts.begin(), scripts.end(), isDialog);
  ASSERT_NE(dialogScript, scripts.end());
  // The default home is listed first, then the one from --home, each on a line of its own,
  // followed by the number of files in both.
  EXPECT_NE(dialogScript->find("：\r\n" + home + "\r\n" + other + "\r\n已发现 3 个配置文件。"), std::string::npos)
      << *dialogScript;
  const auto shown = messageBoxes(0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("$message = " + literal(pinnedText(3)) + "\n"), std::string::npos) << shown[0];
  EXPECT_TRUE(exists(state("pin-receipt.toml")));
  EXPECT_FALSE(exists(paths::join(other, "orvel-connect")));
}

TEST_F(PinnedEndToEnd, TheDialogsActionsEachEndInAMessageBox) {
  // The line end after the JSON is what PowerShell adds to its output; the program has to read the
  // answer in spite of it.
  const std::string pinAnswer = std::string(R"({"Action":"pin","Token":")") + kToken + R"(","Project":""})" "\r\n";
  // The order matters, as all steps share one home. The pin without a token must come before any
  // pin, or the pinned token would be reused; check needs the pin, and unpin ends it. The steps
  // after that start from the restored files and must leave them alone.
  const struct {
    const char* name;
    std::string answer;
    int exitCode;
    std::string message;  // "" for no message box
  } steps[] = {
      {"pin without a token", R"({"Action":"pin","Token":"","Project":""})", 1, kFirstPin},
      {"pin", pinAnswer, 0, pinnedText(2)},
      {"check", R"({"Action":"check","Token":"","Project":""})", 0, kChecked},
      {"cancel", R"({"Action":"cancel","Token":"","Project":""})", 0, ""},
      {"unpin", R"({"Action":"unpin","Token":"","Project":""})", 0, kUnpinned},
      {"not JSON", "Add-Type : Cannot add type.\r\n", 1, "未完成：Windows 配置窗口的返回结果无法识别，未修改"},
      {"wrong shape", R"([{"Action":"pin"}])", 1, "未完成：Windows 配置窗口的返回结果无法识别，未修改"},
      {"a token with a line break", R"({"Action":"pin","Token":"orvel-test-token\n5f2c9a7e41d0b8c3","Project":""})", 1,
       "未全部完成：请输入完整的 Orvel API Token（不能包含空格或换行）"},
      {"a relative project", std::string(R"({"Action":"pin","Token":")") + kToken + R"(","Project":"relative\\p"})", 1,
       "未全部完成：发现相对配置路径，请先改为绝对路径；未修改"},
  };
  // Keeps the box scripts in the order of the steps. Cancel shows none, so 9 steps give 8 boxes,
  // the number listed in the PowerShell check at the end.
  std::vector<std::string> boxes;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    gw->script({{"body", test::kPinGatewayBody}});
    const std::size_t before = standIn.loggedScripts().size();
    const std::string config = readAll(at("config.toml"));
    const Outcome o = dialog(s.answer);
    EXPECT_EQ(o.exitCode, s.exitCode);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    const auto after = afterDialog(before);
    ASSERT_FALSE(after.empty());
    // The dialog comes after the persistent homes are read, before any action runs.
    std::size_t dialogs = 0;
    for (const auto& script : after) dialogs += isDialog(script);
    EXPECT_EQ(dialogs, 1u);
    const auto shown = messageBoxes(before);
    if (s.message.empty()) {
      EXPECT_TRUE(shown.empty());
      EXPECT_TRUE(isDialog(after.back())) << "nothing runs after a cancelled dialog";
    } else {
      ASSERT_EQ(shown.size(), 1u);
      // The box is the last script of the run, so it reports a finished action, not one still to
      // come.
      EXPECT_TRUE(isMessageBox(after.back()));
      EXPECT_NE(shown[0].find("$message = " + literal(s.message) + "\n"), std::string::npos) << shown[0];
      boxes.push_back(shown[0]);
    }
    if (s.exitCode == 1 && std::string(s.name) != "pin without a token") {
      EXPECT_TRUE(readAll(at("config.toml")) == config);
    }
  }
  EXPECT_TRUE(readAll(at("config.toml")) == kConfig);
  EXPECT_TRUE(readAll(at("work.config.toml")) == kProfile);

  // A project folder without a configuration of its own is no error: it adds no file.
  const std::string project = dir / "项目 O'Brien";
  makeDir(project);
  nlohmann::json answer = {{"Action", "pin"}, {"Token", kToken}, {"Project", project}};
  gw->script({{"body", test::kPinGatewayBody}});
  std::size_t before = standIn.loggedScripts().size();
  EXPECT_EQ(dialog(answer.dump()).exitCode, 0);
  auto shown = messageBoxes(before);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("$message = " + literal(pinnedText(2)) + "\n"), std::string::npos) << shown[0];
  // Pinning must not create a configuration in the project folder either.
  EXPECT_EQ(listDir(project), "");

#ifdef ORVEL_FORMS_CHECK
  // The boxes' scripts under PowerShell with recording Forms types: the text and the icon shown.
  TempDir io;
  // The scripts go over as one JSON array, which spares them any quoting on the command line.
  writeAll(io / "in.json", nlohmann::json(boxes).dump());
  const std::string stub = sourcePath("tests/notices/forms_stub.ps1");
  const Outcome ps = runProcess(pwshProgram(), {"-NoProfile", "-NonInteractive", "-File", stub, io / "in.json", io / "out.json"},
                                std::nullopt, {{"NO_COLOR", "1"}, {"POWERSHELL_TELEMETRY_OPTOUT", "1"}});
  ASSERT_EQ(ps.exitCode, 0) << ps.err;
  const auto calls = nlohmann::json::parse(readAll(io / "out.json"));
  // The icon follows the text, not the exit code: messages that start with 未全部完成 get Warning,
  // while those that start with 未完成 get Information like the successes. The order is that of
  // `boxes`.
  const std::vector<std::pair<std::string, std::string>> want = {
      {kFirstPin, "Warning"},
      {pinnedText(2), "Information"},
      {kChecked, "Information"},
      {kUnpinned, "Information"},
      {"未完成：Windows 配置窗口的返回结果无法识别，未修改", "Information"},
      {"未完成：Windows 配置窗口的返回结果无法识别，未修改", "Information"},
      {"未全部完成：请输入完整的 Orvel API Token（不能包含空格或换行）", "Warning"},
      {"未全部完成：发现相对配置路径，请先改为绝对路径；未修改", "Warning"},
  };
  ASSERT_EQ(calls.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The last call recorded for a script is the one that shows the box: its name, then text,
    // title, buttons and icon.
    EXPECT_EQ(calls[i].back(),
              (nlohmann::json{"MessageBox.Show", want[i].first, "Codex 连接 Orvel", "OK", want[i].second}))
        << calls[i].dump();
  }
#endif
}

TEST_F(PinnedEndToEnd, ADialogThatCannotOpenSaysSoInAMessageBox) {
  standIn.answerWhen("FolderBrowserDialog", "", 1);
  const Outcome o = run({});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  const auto shown = messageBoxes(0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("$message = '未完成：无法打开 Windows 配置窗口'\n"), std::string::npos) << shown[0];
  // The window was to list the default home and the two files found in it.
  std::size_t dialogs = 0;
  for (const auto& s : standIn.loggedScripts()) {
    if (!isDialog(s)) continue;
    ++dialogs;
    EXPECT_NE(s.find("固化这些配置目录（含所有 profile、已登记项目的配置）：\r\n" + home +
                     "\r\n已发现 2 个配置文件。可添加出错项目的实际工作目录。\r\n"),
              std::string::npos)
        << s;
  }
  // One dialog exactly: the failed window is not tried again, and the text check in the loop did
  // take place.
  EXPECT_EQ(dialogs, 1u);
  EXPECT_TRUE(readAll(at("config.toml")) == kConfig);
  EXPECT_FALSE(exists(state("pin-receipt.toml")));
}

TEST_F(PinnedEndToEnd, TheMonitorRunsFromThePinProgramCopyAsTaskSchedulerStartsIt) {
  ASSERT_EQ(pin().exitCode, 0);
  // Kept to show below that the cycle rewrites the status file that the pin had already created.
  const std::string status = readAll(state("monitor-status.json"));
  std::string text = readAll(at("config.toml"));
  const auto where = text.find("service_tier = \"default\"");
  ASSERT_NE(where, std::string::npos) << text;
  text.replace(where, 24, "service_tier = \"flex\"");
  writeAll(at("config.toml"), text);

  gw->script({{"body", test::kPinGatewayBody}});
  const std::size_t before = standIn.loggedScripts().size();
  // Started as the task starts it: the copy alone, with only --watch, from another folder and
  // without the user's CODEX_HOME.
  const Outcome w = runProcess(state("orvel-pin-1.2.0.exe"), {"--watch"}, std::nullopt,
                               {{"HOME", user}, {"USERPROFILE", user}, {"CODEX_HOME", std::nullopt}}, dir.path());
  // Finding a drift is not a failure of the cycle, so it exits with 0 where --check exits with 1.
  EXPECT_EQ(w.exitCode, 0);
  EXPECT_EQ(w.out, "");
  EXPECT_EQ(w.err, "");
  EXPECT_NE(readAll(state("monitor-status.json")), status);
  EXPECT_NE(readAll(state("monitor-status.json")).find("config_drift"), std::string::npos);
  ASSERT_EQ(posts(), 1u);
  EXPECT_NE(gw->requests().back().value("body", "").find("config_drift"), std::string::npos);
  std::vector<std::string> balloons;
  for (const auto& s : afterDialog(before)) {
    if (isBalloon(s)) balloons.push_back(s);
  }
  // A single cycle raises one balloon for the drift, not one for each field or file.
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_NE(balloons[0].find("Codex 连接异常，请打开 Orvel 连接器检查。错误类型："), std::string::npos) << balloons[0];
  EXPECT_NE(balloons[0].find("config_drift"), std::string::npos) << balloons[0];
  EXPECT_NE(balloons[0].find("Orvel Codex 连接告警"), std::string::npos) << balloons[0];
  // The configuration stays as the user left it: the monitor only reports.
  EXPECT_TRUE(readAll(at("config.toml")) == text);
}

TEST_F(PinnedEndToEnd, AnIdleMonitorCycleStartsNoProgram) {
  ASSERT_EQ(pin().exitCode, 0);
  // The log still holds the pin's scripts, so the end of the test compares with this number and
  // not with zero.
  const std::size_t before = standIn.loggedScripts().size();
  standIn.clear();
  // Nothing changed since the pin: a cycle reads files and the registry, and starts nothing.
  for (int i = 0; i < 3; ++i) {
    // The gateway stays ready to answer in each cycle, so that a failed request cannot be what
    // makes the program start something.
    gw->script({{"body", test::kPinGatewayBody}});
    const Outcome w = runProcess(state("orvel-pin-1.2.0.exe"), {"--watch"}, std::nullopt,
                                 {{"HOME", user}, {"USERPROFILE", user}, {"CODEX_HOME", std::nullopt}}, dir.path());
    EXPECT_EQ(w.exitCode, 0) << w.out << w.err;
  }
  EXPECT_FALSE(standIn.ran());
  EXPECT_EQ(standIn.loggedScripts().size(), before);
}

}  // namespace
}  // namespace orvel::test
