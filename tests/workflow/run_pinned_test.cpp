// The pinned actions from start to message, on real files against the test gateway, with the
// scripts answered by the test: each row of the failure table and the paths users take.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "../gateway/test_gateway.h"
#include "../monitor/sql_script.h"
#include "connect/connect.h"
#include "files/lock.h"
#include "pin/pin_fixture.h"
#include "monitor/status_file.h"
#include "platform/paths.h"
#include "platform/sqlite_api.h"
#include "script/runner.h"
#include "task/monitor_task.h"
#include "workflow/run_pinned.h"

namespace orvel::workflow {
namespace {

using nlohmann::json;
using test::exists;
using test::PinHome;
using test::readAll;
using test::stringAt;


// The whole message of a pin with nothing special to tell. Its count of 2 stands for the
// config.toml and work.config.toml that SetUp writes, so another file there would change it. Tests
// that expect a notice append it after a line break.
const std::string kPinned =
    "已固化 2 个配置文件，已登记后台监控。\n"
    "请保存任务，完全退出并重新打开 Codex，用新会话验证，再重启复验。\n"
    "已覆盖当前用户默认目录、已检测 CODEX_HOME、各 profile、已登记项目及所选目录的父级配置。\n"
    "监控每分钟检查配置与新增错误日志，每 5 分钟上报状态。\n"
    "显式启动参数、WSL、其他用户、新增子目录覆盖仍需单独检查；未进行真实模型调用验收。";

class RunPinned : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer is null when no gateway runs. The fatal assertion then ends SetUp, and the test
    // body is not run, so the tests can use gw without checking it.
    gw = test::TestGateway::plain();
    ASSERT_NE(gw, nullptr) << "the test gateway is not running";
    // Setting an answer also starts the list of recorded requests afresh. Tests rely on this when
    // they call script after a first pin and then expect no request, or exactly one POST.
    gw->script({{"body", test::kPinGatewayBody}});
    h.doubles.ctx.gateway = gw->client().settings();
    // The exact bytes matter: tests compare the file with this text to show that a refused pin
    // left it alone or that an unpin brought it back.
    h.put("config.toml", "model = \"o3\"\n");
    h.put("work.config.toml", "");
  }
  // An empty token stands for a field the user left blank, and an empty project for none chosen.
  // The last argument is the home to pin, here the default one; a test that wants another home or
  // another runner calls runPinned itself.
  Result<std::string> run(Action action, const std::string& token = "", const std::string& project = "") {
    return runPinned(h.ctx(), action, token, project, h.home);
  }
  std::size_t requests(const std::string& method) const {
    std::size_t n = 0;
    // The comparison adds 0 or 1, and a request without a method counts as an empty one instead of
    // throwing.
    for (const json& r : gw->requests()) n += r.value("method", "") == method;
    return n;
  }

  PinHome h;
  // The tests only borrow the gateway and do not delete it.
  test::TestGateway* gw = nullptr;
};

TEST_F(RunPinned, PinVerifiesStoresTheCatalogPinsInstallsTheTaskAndRunsOneCycle) {
  auto r = run(Action::pin, test::kPinToken);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, kPinned);
  EXPECT_EQ(stringAt(h.at("config.toml"), {"model"}), "gpt-6.2-astra");
  EXPECT_TRUE(exists(h.c.state("models.json")));
  // The status file shows that a monitor cycle ran within the pin itself, without waiting for the
  // scheduled task.
  EXPECT_TRUE(exists(h.c.state("monitor-status.json")));
  EXPECT_EQ(h.doubles.scripts.ran("orvel-monitor-installed").size(), 1u);
  EXPECT_EQ(requests("POST"), 1u);  // the cycle's report

  // Again with the token left empty: the pinned one is verified and used again.
  gw->script({{"body", test::kPinGatewayBody}});
  r = run(Action::pin);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // A lower bound, not an exact count, so the test leaves room for further reads.
  EXPECT_GE(requests("GET"), 2u);  // key verification and catalog
}

TEST_F(RunPinned, AFirstPinWithoutATokenAsksForOneBeforeAnyRequest) {
  auto r = run(Action::pin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "首次固化请填写自己的 Orvel OpenAI 分组 Token");
  EXPECT_TRUE(gw->requests().empty());
  // Both the unchanged file and the absent receipt matter: the missing token has to be noticed
  // before the first write as well as before the first request.
  EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");
  EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
}

TEST_F(RunPinned, ARejectedTokenOrAFailingCatalogWritesNothing) {
  // The first answer refuses the key. The second lists the wanted model by its id and nothing
  // more, and that is not enough for a pin either.
  for (const json& answer : {json{{"status", 401}}, json{{"body", R"({"data":[{"id":"gpt-6.2-astra"}]})"}}}) {
    SCOPED_TRACE(answer.dump());
    gw->script(answer);
    auto r = run(Action::pin, test::kPinToken);
    ASSERT_FALSE(r.ok());
    // Everything the gateway has to confirm comes before the first lasting step: no configuration
    // changed, no receipt written, no task registered. A pin that wrote earlier would leave the
    // user on a setup that cannot work.
    EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");
    EXPECT_FALSE(exists(h.c.state("pin-receipt.toml")));
    EXPECT_TRUE(h.doubles.scripts.ran("orvel-monitor-installed").empty());
  }
}

TEST_F(RunPinned, ATaskThatCannotBeInstalledSaysTheConfigurationIsSaved) {
  // Scripts are matched by a piece of their text; the installing script contains its own
  // confirmation, so this answer reaches it.
  h.doubles.scripts.on("orvel-monitor-installed", Error("powershell failed"));
  auto r = run(Action::pin, test::kPinToken);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "配置已保存，但 Windows 后台监控未安装；请检查计划任务权限后重新固化");
  // The task is registered after the configuration is written, and a failed registration does not
  // roll the files back. That is why the message says the configuration is saved and asks the user
  // to pin again.
  EXPECT_EQ(stringAt(h.at("config.toml"), {"model"}), "gpt-6.2-astra");
}

TEST_F(RunPinned, CheckPassesReportsAndNamesRecentStartupErrors) {
  ASSERT_TRUE(run(Action::pin, test::kPinToken).ok());
  gw->script({{"body", test::kPinGatewayBody}});
  auto r = run(Action::check);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r,
            "固化字段检查通过，监控上报已完成。请在 Codex 新会话实际发送消息，再重启电脑复验。此检查不代表实际模型调用已通过。");

  test::makeDir(h.at("log"));
  test::writeAll(h.at("log/codex-tui.log"), "");
  // The empty log has to be seen by one cycle before the error is written. A file seen for the
  // first time is taken at its end, so a line already in it would be passed over and the last
  // check would find nothing.
  h.doubles.clock.advance(60);
  ASSERT_TRUE(run(Action::check).ok());  // the first cycle that sees the file takes it at its end
  test::writeAll(h.at("log/codex-tui.log"),
                 "2026-12-15T15:03:49Z  WARN codex_core::codex: exceeded retry limit, last status: 429 Too Many Requests\n");
  h.doubles.clock.advance(60);
  r = run(Action::check);
  // An error found in the logs does not fail the check: the fields are still right, so the result
  // is a success whose message carries the warning.
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r,
            "固化字段检查通过，但最近 30 分钟检测到启动错误（可能早于本次修复）：\n"
            "Codex 返回 429，请停止反复重试并核对 Key 分组、模型和额度。429 不能单独证明 Key 错配或被封；请打开连接器检查。\n"
            "异常状态已交监控处理；请用新会话实际验证，不能据此判断已恢复。");
}

TEST_F(RunPinned, CheckWithTheTaskMissingStopsBeforeAnyReport) {
  ASSERT_TRUE(run(Action::pin, test::kPinToken).ok());
  // Makes the script that checks the task fail, as it does when the task is absent.
  h.doubles.scripts.on("orvel-monitor-intact", Error("no such task"));
  gw->script({{"body", test::kPinGatewayBody}});
  auto r = run(Action::check);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Windows 计划任务缺失、被禁用或已改变；请重新固化");
  // The first pin did send requests, but the script call above emptied the list, so this speaks of
  // the check alone: it looks at the task before it reports.
  EXPECT_TRUE(gw->requests().empty());
}

TEST_F(RunPinned, ACheckThatFindsDriftStillReportsIt) {
  ASSERT_TRUE(run(Action::pin, test::kPinToken).ok());
  std::string text = readAll(h.at("config.toml"));
  // The replaced text, service_tier = "default", is 24 characters long: 12 for the key, 3 for the
  // equals sign with its spaces and 9 for the quoted value. If the pin no longer wrote that line,
  // find would give npos and replace would throw, so the test cannot pass by accident.
  text.replace(text.find("service_tier = \"default\""), 24, "service_tier = \"flex\"");
  test::writeAll(h.at("config.toml"), text);
  gw->script({{"body", test::kPinGatewayBody}});
  auto r = run(Action::check);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "配置偏离 Orvel，请固化并修复：" + h.at("config.toml") +
                                     "\n异常状态已交监控处理；请修复后用新会话验证");
  // The check fails for the user, yet the drift has gone to the gateway exactly once. This differs
  // from a missing task, which stops the check before any report.
  ASSERT_EQ(requests("POST"), 1u);
  EXPECT_NE(gw->requests()[0].value("body", "").find("config_drift"), std::string::npos);

  gw->script({{"status", 500}});
  h.doubles.clock.advance(300);  // the same codes are reported again after five minutes
  r = run(Action::check);
  ASSERT_FALSE(r.ok());
  // Only the start is compared, because the text after the last colon is the detail of the failed
  // report. The drift still comes first and is not hidden by the report's failure.
  EXPECT_EQ(r.error().message().rfind("配置偏离 Orvel，请固化并修复：" + h.at("config.toml") + "\n后台上报未完成：", 0), 0u);
}

TEST_F(RunPinned, UnpinUndoesThePinOrElseTheConnect) {
  const std::string unpinned = "已恢复固化前的配置；旧版连接器的备份和凭据保持原样。请自行重启 Codex。";
  ASSERT_TRUE(run(Action::pin, test::kPinToken).ok());
  // Unpin takes no token: it needs only what the pin saved.
  auto r = run(Action::unpin);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, unpinned);
  EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");

  // No pin and no connect either: the connect's own answer.
  r = run(Action::unpin);
  // With no pin receipt left, unpin falls through to undoing a connect, and the error is the
  // connect's own: no restore record made by this tool.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "没有本工具创建的恢复记录");

  // A single-configuration connect is undone the same way.
  ASSERT_TRUE(connect::install(h.ctx(), h.c, test::kPinToken, h.exe).ok());
  r = run(Action::unpin);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The user gets the same words whether a pin or a connect was undone.
  EXPECT_EQ(*r, unpinned);
  EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");
}

TEST_F(RunPinned, AnotherHomeIsPinnedTooButTheStateStaysInTheDefaultHome) {
  test::TempDir other;
  // Only the path is made here, not the folder. A first pin of a home creates what it needs,
  // unlike a repair, which makes no lost folder again.
  const std::string otherHome = paths::join(other.path(), "codex");
  auto r = runPinned(h.ctx(), Action::pin, test::kPinToken, "", otherHome);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(stringAt(paths::join(otherHome, "config.toml"), {"model"}), "gpt-6.2-astra");
  EXPECT_TRUE(exists(h.c.state("pin-receipt.toml")));
  // The receipt lives in one place, the default home, so a later check or unpin can find it
  // whichever home was pinned. The other home's configuration points back there for its catalog
  // too.
  EXPECT_FALSE(exists(paths::join(paths::join(otherHome, "orvel-connect"), "pin-receipt.toml")));
  EXPECT_EQ(stringAt(paths::join(otherHome, "config.toml"), {"model_catalog_json"}), h.c.state("models.json"));
}

// Forwards every script; while the pin registers its monitor task, an unpin of the same home runs
// first, as a second process would.
class UnpinDuringRegistration final : public script::Runner {
 public:
  // inner is kept by reference and has to outlive this object.
  UnpinDuringRegistration(script::Runner& inner, std::function<Result<std::string>()> unpin)
      : inner_(inner), unpin_(std::move(unpin)) {}
  Result<std::string> run(std::string_view script) override {
    if (unpin_ && script.find("Register-ScheduledTask") != std::string_view::npos) {
      // exchange empties unpin_ before the call, so the unpin runs at most once; a later
      // registering script finds unpin_ empty and goes straight to the inner runner.
      unpinned.emplace(std::exchange(unpin_, nullptr)());
    }
    return inner_.run(script);
  }
  // Stays empty until the unpin was tried, which keeps "never tried" apart from "tried and
  // refused".
  std::optional<Result<std::string>> unpinned;

 private:
  script::Runner& inner_;
  std::function<Result<std::string>()> unpin_;
};

TEST_F(RunPinned, AnUnpinCannotComeBetweenAPinAndItsMonitorTask) {
  const Context& base = h.ctx();
  // The unpin goes through run and therefore h.ctx(), whose runner is the plain double, so its own
  // scripts do not pass through this object again.
  UnpinDuringRegistration runner(h.doubles.scripts, [&] { return run(Action::unpin); });
  const Context ctx{base.disk, base.clock, base.random, base.env, runner, base.notifier, base.gateway, base.databases};
  auto r = runPinned(ctx, Action::pin, test::kPinToken, "", h.home);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Guards the test itself: if no script contained the registering command, the unpin would not
  // have been tried and the rest would prove nothing.
  ASSERT_TRUE(runner.unpinned.has_value());
  ASSERT_FALSE(runner.unpinned->ok());
  // The pin still holds the lock while it registers the task. Were it released earlier, the unpin
  // could restore the files first and the pin would then register a task for a home that is no
  // longer pinned.
  EXPECT_EQ(runner.unpinned->error().message(), "另一个配置或监控操作正在运行，未修改");
  EXPECT_TRUE(exists(h.c.state("pin-receipt.toml")));
  EXPECT_TRUE(h.check().ok());
}

TEST_F(RunPinned, AnUnpinWithoutAReceiptRemovesTheMonitorTaskAndTheCredentialAndSaysSo) {
  ASSERT_TRUE(run(Action::pin, test::kPinToken).ok());
  test::removeAll(h.c.state("pin-receipt.toml"));  // as a pin undone under its registration once left it
  // The task is still registered: the removal script says it deleted one.
  h.doubles.scripts.on("orvel-monitor-removed", std::string("orvel-monitor-deleted\r\norvel-monitor-removed\r\n"));
  auto r = run(Action::unpin);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "没有需要恢复的固化配置；已删除此前操作留下的：\n"
                "Windows 后台监控任务：" + task::monitorTaskName(h.home) + "\n"
                "固化凭据：" + h.c.state("pin-token"));
  // The pin's scripts are in this list too, so one match means that the removal script ran once,
  // and only in the unpin.
  EXPECT_EQ(h.doubles.scripts.ran("'Schedule.Service'").size(), 1u);
  EXPECT_FALSE(exists(h.c.state("pin-token")));

  // Nothing left: nothing to say but that there is nothing.
  h.doubles.scripts.on("orvel-monitor-removed", std::string("orvel-monitor-removed\r\n"));
  // The removal script now prints its confirmation without the orvel-monitor-deleted line, so no
  // task was there to delete. Success without that line must not be told to the user as something
  // cleaned up.
  r = run(Action::unpin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "没有本工具创建的恢复记录");
}

TEST_F(RunPinned, ARepairWithoutATokenAfterACutBeforeTheCredentialSaysTheSavedOneIsMissing) {
  ASSERT_TRUE(run(Action::pin, test::kPinToken).ok());
  test::removeAll(h.c.state("pin-token"));  // as a pin killed between its receipt and its credential leaves it
  const std::string pinned = readAll(h.at("config.toml"));
  // A count is taken because no new answer is set in between, so the list still holds the first
  // pin's requests.
  const std::size_t before = gw->requests().size();
  auto r = run(Action::pin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "已保存的固化凭据缺失或无法读取，上次固化未完成；请填写自己的 Orvel OpenAI 分组 Token 完成修复，未修改");
  // The missing credential is noticed before the gateway is asked and before a file is touched, so
  // the half-finished pin stays as it was until a token is entered.
  EXPECT_EQ(gw->requests().size(), before);
  EXPECT_EQ(readAll(h.at("config.toml")), pinned);
  // With the token entered the repair finishes.
  gw->script({{"body", test::kPinGatewayBody}});
  r = run(Action::pin, test::kPinToken);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(h.check().ok());
}

TEST_F(RunPinned, ACheckTakesTheLockFirstAndSaysAnotherOperationIsRunning) {
  ASSERT_TRUE(run(Action::pin, test::kPinToken).ok());
  // The test itself plays the other operation; held keeps the lock until the end of the test.
  auto held = files::lock(h.c, h.doubles.ctx.disk);
  ASSERT_TRUE(held.ok());
  const std::size_t scripts = h.doubles.scripts.scripts.size();
  // This local hides the fixture's requests method, so the count below is read from the gateway
  // directly.
  const std::size_t requests = gw->requests().size();
  auto r = run(Action::check);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "另一个配置或监控操作正在运行，未修改");
  EXPECT_EQ(h.doubles.scripts.scripts.size(), scripts);  // the task was not even looked at
  EXPECT_EQ(gw->requests().size(), requests);
}

// Writes cut short leave their temporary files; the next pin, unpin or check removes them from
// every folder it writes, and nothing else.
TEST_F(RunPinned, TheNextPinUnpinOrCheckRemovesTheTemporaryFilesOfWritesCutShort) {
  // The rounds share one home but get a new project folder each, so each round has to leave the
  // home unpinned and free of its leftovers.
  for (const Action action : {Action::pin, Action::check, Action::unpin}) {
    SCOPED_TRACE(static_cast<int>(action));
    test::TempDir root;
    const std::string project = paths::join(root.path(), "proj");
    h.putAt(paths::join(project, ".codex/config.toml"), "model = 'o3'\n");
    gw->script({{"body", test::kPinGatewayBody}});
    ASSERT_TRUE(run(Action::pin, test::kPinToken, project).ok());
    // Names a cut-short write leaves are .connect- and digits only, here from one digit up to
    // 18446744073709551615, the largest 64-bit unsigned number. They lie in the home, the state
    // directory and the project's .codex folder. The second entry is just a path until the next
    // step writes it.
    const std::vector<std::string> ours = {
        h.put(".connect-12345", "model = \"gpt-6.2-astra\"\n"),
        h.c.state(".connect-9"),
        h.putAt(paths::join(project, ".codex/.connect-18446744073709551615"), "a whole pinned configuration"),
    };
    test::writeAll(ours[1], std::string(4096, 'x'));  // a program copy cut short
    // Near misses that must survive: something after the digits, no digits at all, a letter among
    // them, no leading dot. The last has a proper name but lies in the project's root and not in
    // its .codex folder.
    const std::vector<std::string> theirs = {
        h.put(".connect-12345.bak", "mine"), h.put(".connect-", "mine"), h.put(".connect-1a", "mine"),
        h.put("connect-123", "mine"), h.putAt(paths::join(project, ".connect-77"), "not a folder we write"),
    };
    test::makeDir(h.at(".connect-555"));  // a folder of that name is not ours either
    gw->script({{"body", test::kPinGatewayBody}});
    // Check and unpin are given no project and still have to clean its .codex folder. The pin gets
    // an empty token and uses the saved one.
    auto r = action == Action::pin ? run(Action::pin, "", project) : run(action);
    ASSERT_TRUE(r.ok()) << r.error().message();
    for (const std::string& p : ours) EXPECT_FALSE(exists(p)) << p;
    for (const std::string& p : theirs) EXPECT_EQ(readAll(p), p.ends_with("-77") ? "not a folder we write" : "mine") << p;
    EXPECT_TRUE(exists(h.at(".connect-555")));
    for (const std::string& p : theirs) test::removeAll(p);
    test::removeAll(h.at(".connect-555"));
    // The unpin round has already undone its pin; the others do it here, so that the next round
    // starts from the original files.
    if (action != Action::unpin) {
      ASSERT_TRUE(run(Action::unpin).ok());
    }
  }
}

// Setting a damaged or odd monitor state aside never stops a pin, and the message names where it went.
TEST_F(RunPinned, ASetAsideThatFindsNoUsualPlaceStillPins) {
  test::makeDir(h.c.stateDir);
  // The usual place is a folder: the damaged state goes to a free name beside it.
  test::makeDir(h.c.state("monitor-state-damaged.json"));
  // The closing brace is missing, so the text cannot be parsed.
  test::writeAll(h.c.state("monitor-state.json"), "{\"Instance\": 7");
  auto r = run(Action::pin, test::kPinToken);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // A taken name is passed over whether a file or a folder holds it: the plain name is a folder
  // here, so the state becomes -2.
  EXPECT_EQ(*r, kPinned + "\n原监控状态已损坏，已改名保留为 monitor-state-damaged-2.json，监控已重新开始。");
  EXPECT_EQ(readAll(h.c.state("monitor-state-damaged-2.json")), "{\"Instance\": 7");
  // The new state has an Instance of 32 characters, so nothing of the damaged one was carried
  // over.
  EXPECT_EQ(json::parse(readAll(h.c.state("monitor-state.json"))).value("Instance", "").size(), 32u);

  // A folder where the state belongs is set aside like a damaged state, and named.
  test::removeAll(h.c.state("monitor-state.json"));
  // Making a folder below this path turns monitor-state.json itself into a folder, and one that is
  // not empty.
  test::makeDir(paths::join(h.c.state("monitor-state.json"), "inside"));
  gw->script({{"body", test::kPinGatewayBody}});
  r = run(Action::pin, test::kPinToken);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The plain name is still a folder and -2 holds the state from the first half, so this one
  // becomes -3.
  EXPECT_EQ(*r, kPinned + "\n原监控状态不是普通文件，已改名保留为 monitor-state-damaged-3.json，监控已重新开始：" +
                    h.c.state("monitor-state.json"));
  // The folder was renamed with its contents, not emptied or deleted.
  EXPECT_TRUE(exists(paths::join(h.c.state("monitor-state-damaged-3.json"), "inside")));
  EXPECT_EQ(json::parse(readAll(h.c.state("monitor-state.json"))).value("Instance", "").size(), 32u);
}

TEST_F(RunPinned, AnUnpinNamesTheFilesWhoseFolderIsGone) {
  test::TempDir root;
  const std::string project = paths::join(root.path(), "proj");
  const std::string projectConfig = h.putAt(paths::join(project, ".codex/config.toml"), "model = 'o3'\n");
  ASSERT_TRUE(run(Action::pin, test::kPinToken, project).ok());
  // The whole .codex folder goes, not just the file in it; unpin answers a deleted file with
  // different words.
  test::removeAll(paths::join(project, ".codex"));
  auto r = run(Action::unpin);
  // A folder that is gone does not fail the unpin: the other files are restored and the lost one
  // is named.
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r,
            "已恢复固化前的配置；旧版连接器的备份和凭据保持原样。请自行重启 Codex。\n"
            "以下配置所在的文件夹已不存在，未重建，也未恢复：\n" + projectConfig);
  EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");
}

TEST_F(RunPinned, ARepairPinMakesNoFolderAgainAndNamesTheFilesItLeftOut) {
  test::TempDir root;
  const std::string project = paths::join(root.path(), "proj");
  const std::string projectConfig = h.putAt(paths::join(project, ".codex/config.toml"), "model = 'o3'\n");
  ASSERT_TRUE(run(Action::pin, test::kPinToken, project).ok());
  test::removeAll(paths::join(project, ".codex"));
  auto r = run(Action::pin);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Three files were pinned at first. The repair leaves out the one whose folder is gone, so the
  // count is back to the 2 in kPinned.
  EXPECT_EQ(*r, kPinned + "\n以下配置所在的文件夹已不存在，未重建，也未固化：\n" + projectConfig);
  EXPECT_FALSE(exists(paths::join(project, ".codex")));
}

TEST_F(RunPinned, AnUnpinNamesTheFilesTheUserDeletedAndLeavesThemDeleted) {
  ASSERT_TRUE(run(Action::pin, test::kPinToken).ok());
  // Only the file goes and its folder stays, so unpin could write it back; it takes the deletion
  // as the user's wish and names the file instead.
  test::removeAll(h.at("work.config.toml"));
  auto r = run(Action::unpin);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r,
            "已恢复固化前的配置；旧版连接器的备份和凭据保持原样。请自行重启 Codex。\n"
            "以下配置文件已被删除，未重建，也未恢复：\n" + h.at("work.config.toml"));
  EXPECT_FALSE(exists(h.at("work.config.toml")));
  EXPECT_EQ(readAll(h.at("config.toml")), "model = \"o3\"\n");
}

TEST_F(RunPinned, APinSetsADamagedMonitorStateAsideAndStartsAfresh) {
  test::makeDir(h.c.stateDir);
  test::writeAll(h.c.state("monitor-state.json"), "{\"Instance\": 7");
  auto r = run(Action::pin, test::kPinToken);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Nothing holds the usual name here, so it is used without a number.
  EXPECT_EQ(*r, kPinned + "\n原监控状态已损坏，已改名保留为 monitor-state-damaged.json，监控已重新开始。");
  EXPECT_EQ(readAll(h.c.state("monitor-state-damaged.json")), "{\"Instance\": 7");
  EXPECT_EQ(json::parse(readAll(h.c.state("monitor-state.json"))).value("Instance", "").size(), 32u);

  // A sound state is left where it is.
  r = run(Action::pin, test::kPinToken);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The same message without a notice shows that the state made by the first pin was accepted as
  // sound.
  EXPECT_EQ(*r, kPinned);
}

// Pin, unpin, a 401 logged days later in the text log and in the log database while nothing was
// pinned, pin again: the new pin watches from the logs' current ends, as a first pin does, and
// says nothing of what happened before it.
TEST_F(RunPinned, APinAfterAnUnpinStartsAtTheEndOfEveryLog) {
  const std::string text = h.at("log/codex-tui.log");
  const std::string database = h.at("log/logs_2.sqlite");
  test::makeDir(h.at("log"));
  test::writeAll(text, "");
  ASSERT_TRUE(test::runSqlOn(database,
                "CREATE TABLE logs (id INTEGER PRIMARY KEY, ts INTEGER, level TEXT, target TEXT, feedback_log_body TEXT);"
                "INSERT INTO logs VALUES (1, 0, 'INFO', 'codex_core', 'started');"));
  ASSERT_TRUE(run(Action::pin, test::kPinToken).ok());
  ASSERT_TRUE(run(Action::unpin).ok());

  h.doubles.clock.advance(3 * 86400);
  // Ten minutes ago, and eleven by the time of the pin: well within the 30 minutes the check looks
  // back. Only the reading position can keep these errors out, not their age.
  const std::int64_t logged = h.doubles.clock.now() - 600;
  test::writeAll(text, monitor::rfc3339(logged) + " ERROR codex_core::client: unexpected status 401 Unauthorized\n");
  ASSERT_TRUE(test::runSqlOn(database, "INSERT INTO logs VALUES (2, " + std::to_string(logged) +
                              ", 'ERROR', 'codex_core::client', 'unexpected status 401 Unauthorized');"));
  h.doubles.clock.advance(60);
  gw->script({{"body", test::kPinGatewayBody}});
  auto r = run(Action::pin, test::kPinToken);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, kPinned);
  EXPECT_TRUE(h.doubles.notifier.alerts.empty());
  // The new answer set above emptied the list, so this is the second pin's report alone.
  ASSERT_EQ(requests("POST"), 1u);
  for (const json& req : gw->requests()) {
    if (req.value("method", "") == "POST") {
      // A report without codes fails here as well, since a missing key reads as null and null is
      // not an empty array.
      EXPECT_EQ(json::parse(req.value("body", "{}"))["codes"], json::array());
    }
  }
  gw->script({{"body", test::kPinGatewayBody}});
  h.doubles.clock.advance(60);
  r = run(Action::check);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r,
            "固化字段检查通过，监控上报已完成。请在 Codex 新会话实际发送消息，再重启电脑复验。此检查不代表实际模型调用已通过。");

  // What is logged after the pin counts, in either log.
  ASSERT_TRUE(test::runSqlOn(database, "INSERT INTO logs VALUES (3, " + std::to_string(h.doubles.clock.now()) +
                              ", 'WARN', 'codex_core::codex', 'exceeded retry limit, last status: 429 Too Many Requests');"));
  gw->script({{"body", test::kPinGatewayBody}});
  h.doubles.clock.advance(60);
  r = run(Action::check);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The third row went only into the database, so finding the 429 shows that the new pin follows
  // the database from its end and did not simply stop reading it.
  EXPECT_NE(r->find("Codex 返回 429"), std::string::npos) << *r;
}

TEST_F(RunPinned, ARelativeProjectChangesNothing) {
  // The token is a good one, so the relative path is the only reason for the refusal, and it is
  // found before the key is sent anywhere.
  auto r = run(Action::pin, test::kPinToken, "relative/project");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "发现相对配置路径，请先改为绝对路径；未修改");
  EXPECT_TRUE(gw->requests().empty());
}

}  // namespace
}  // namespace orvel::workflow
