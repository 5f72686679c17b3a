#include "workflow/run_pinned.h"

#include <vector>

#include "config/codex.h"
#include "config/discovery.h"
#include "connect/connect.h"
#include "connect/messages.h"
#include "files/lock.h"
#include "gateway/catalog.h"
#include "gateway/network_client.h"
#include "gateway/verify_key.h"
#include "monitor/messages.h"
#include "monitor/state.h"
#include "monitor/watch.h"
#include "pin/apply.h"
#include "pin/check.h"
#include "pin/leftovers.h"
#include "pin/plan.h"
#include "pin/receipt.h"
#include "pin/unpin.h"
#include "platform/paths.h"
#include "task/monitor_task.h"

namespace orvel::workflow {

namespace {

constexpr char kNoHome[] = "未找到配置目录";
constexpr char kUnpinned[] = "已恢复固化前的配置；旧版连接器的备份和凭据保持原样。请自行重启 Codex。";
constexpr char kFoldersGone[] = "以下配置所在的文件夹已不存在，未重建，也未恢复：";
constexpr char kFoldersGoneNotPinned[] = "以下配置所在的文件夹已不存在，未重建，也未固化：";
constexpr char kFilesDeleted[] = "以下配置文件已被删除，未重建，也未恢复：";
constexpr char kTaskChanged[] = "Windows 计划任务缺失、被禁用或已改变；请重新固化";
constexpr char kCheckPassed[] =
    "固化字段检查通过，监控上报已完成。请在 Codex 新会话实际发送消息，再重启电脑复验。此检查不代表实际模型调用已通过。";
constexpr char kRecentErrors[] = "固化字段检查通过，但最近 30 分钟检测到启动错误（可能早于本次修复）：";
constexpr char kHandedOverUnverified[] = "异常状态已交监控处理；请用新会话实际验证，不能据此判断已恢复。";
constexpr char kReportIncomplete[] = "后台上报未完成：";
constexpr char kHandedOver[] = "异常状态已交监控处理；请修复后用新会话验证";
constexpr char kFirstPinNeedsToken[] = "首次固化请填写自己的 Orvel OpenAI 分组 Token";
constexpr char kTaskNotInstalled[] = "配置已保存，但 Windows 后台监控未安装；请检查计划任务权限后重新固化";
constexpr char kSavedAndInstalled[] = "配置已保存、计划任务已安装；";
constexpr char kRepairNeedsToken[] = "已保存的固化凭据缺失或无法读取，上次固化未完成；请填写自己的 Orvel OpenAI 分组 Token 完成修复，未修改";
constexpr char kLeftoversRemoved[] = "没有需要恢复的固化配置；已删除此前操作留下的：";

// The note of a pin that set the monitor's state aside.
std::string setAsideNote(const CodexHome& c, const monitor::SetAside& moved) {
  const std::string name = moved.to.substr(paths::parent(moved.to).size() + 1);
  if (moved.notFile) {
    return "原监控状态不是普通文件，已改名保留为 " + name + "，监控已重新开始：" + c.state(codex::kMonitorStateFile);
  }
  return "原监控状态已损坏，已改名保留为 " + name + "，监控已重新开始。";
}

// A heading and the files under it, one a line, after a line break; nothing when there are none.
std::string listed(const char* heading, const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  std::string out = std::string("\n") + heading;
  for (const std::string& path : paths) out += "\n" + path;
  return out;
}

std::string pinnedMessage(std::size_t files) {
  return "已固化 " + std::to_string(files) +
         " 个配置文件，已登记后台监控。\n"
         "请保存任务，完全退出并重新打开 Codex，用新会话验证，再重启复验。\n"
         "已覆盖当前用户默认目录、已检测 CODEX_HOME、各 profile、已登记项目及所选目录的父级配置。\n"
         "监控每分钟检查配置与新增错误日志，每 5 分钟上报状态。\n"
         "显式启动参数、WSL、其他用户、新增子目录覆盖仍需单独检查；未进行真实模型调用验收。";
}

Result<std::string> unpin(const Context& ctx, const CodexHome& c) {
  auto receipt = pin::readPin(ctx, c);
  if (!receipt) return receipt.error();
  if (receipt->Files.empty()) {
    // No pin to undo, but a monitor task (or a credential) a pin left behind still goes.
    auto removed = pin::removePinLeftovers(ctx, c);
    if (!removed) return removed.error();
    Status restored = connect::restore(ctx, c);
    if (!restored && restored.error().code() == connect::kNoReceiptCode && !removed->empty()) {
      std::string message = kLeftoversRemoved;
      for (const std::string& what : *removed) message += "\n" + what;
      return message;
    }
    if (!restored) return restored.error();
    return std::string(kUnpinned);
  }
  auto restored = pin::restorePin(ctx, c);
  if (!restored) return restored.error();
  return kUnpinned + listed(kFoldersGone, restored->gone) + listed(kFilesDeleted, restored->deleted);
}

Result<std::string> check(const Context& ctx, const CodexHome& c) {
  Status pinned = success();
  {
    // Under the lock: a pin or an unpin under way would make the task and the files look wrong.
    auto held = files::lock(c, ctx.disk);
    if (!held) return held.error();
    (void)pin::removeTempLeftovers(ctx, c);
    if (!task::checkMonitor(ctx, c.home, c.stateDir)) return Error(kTaskChanged);
    pinned = pin::checkPin(ctx, c);
  }
  Status cycle = monitor::watch(ctx, c);
  if (pinned) {
    if (!cycle) return cycle.error();
    const std::string warning = monitor::recentStartupWarning(ctx, c, ctx.clock.now());
    if (warning.empty()) return std::string(kCheckPassed);
    return std::string(kRecentErrors) + "\n" + warning + "\n" + kHandedOverUnverified;
  }
  if (!cycle) return Error(pinned.error().message() + "\n" + kReportIncomplete + cycle.error().message());
  return Error(pinned.error().message() + "\n" + kHandedOver);
}

Result<std::string> pinAll(const Context& ctx, const CodexHome& c, const std::vector<std::string>& homes,
                           const std::string& entered, const std::string& project) {
  std::vector<std::string> projects;
  if (!project.empty()) projects.push_back(project);
  auto plan = pin::preparePin(ctx, c, homes, projects);
  if (!plan) return plan.error();

  std::string token = entered;
  if (token.empty()) {
    auto stored = pin::pinToken(ctx, c);
    if (!stored) {
      // A pin cut short before it saved the credential leaves files to repair: say what is missing.
      auto receipt = pin::readPin(ctx, c);
      return Error(receipt && !receipt->Files.empty() ? kRepairNeedsToken : kFirstPinNeedsToken);
    }
    token = std::move(*stored);
  }
  if (Status s = gateway::verifyKey(token, gateway::NetworkClient(ctx.gateway)); !s) return s.error();
  auto exe = ctx.env.executablePath();
  if (!exe) return exe.error();
  if (Status s = gateway::syncCatalog(ctx, c, token, gateway::NetworkClient(ctx.gateway)); !s) {
    return s.error();
  }
  std::string note;
  pin::PinOutcome pinned;
  {
    // One hold of the lock from the pin to its monitor task: an unpin cannot come between them and
    // leave a task that watches a pin that is gone.
    auto held = files::lock(c, ctx.disk);
    if (!held) return held.error();
    // Nothing pinned before (a first pin, or one after an unpin): the monitor starts afresh.
    auto earlier = pin::readPin(ctx, c);
    const bool fresh = earlier && earlier->Files.empty();
    auto done = pin::pinHeld(ctx, c, homes, token, projects, *exe);
    if (!done) return done.error();
    pinned = std::move(*done);
    if (!task::installMonitor(ctx, c.home, c.stateDir)) return Error(kTaskNotInstalled);
    // A pin is the user's repair: a damaged monitor state would stop every cycle for good. Setting
    // it aside never stops the pin: if it cannot be moved, the cycle below says what is wrong.
    auto setAside = monitor::setAsideDamagedState(c.state(codex::kMonitorStateFile), c.state(monitor::kDamagedStateFile),
                                                  ctx.disk);
    if (setAside && *setAside) note = "\n" + setAsideNote(c, **setAside);
    if (fresh) {
      if (Status s = monitor::forgetLogPositions(c.state(codex::kMonitorStateFile), ctx.disk, ctx.random); !s) {
        return Error(kSavedAndInstalled + s.error().message() + note);
      }
    }
  }
  if (Status s = monitor::watch(ctx, c); !s) return Error(kSavedAndInstalled + s.error().message() + note);
  return pinnedMessage(pinned.pinned) + listed(kFoldersGoneNotPinned, pinned.gone) + note;
}

}  // namespace

Result<std::string> runPinned(const Context& ctx, Action action, const std::string& token,
                              const std::string& project, const std::string& home) {
  auto homes = config::configuredHomes(ctx, home);
  if (!homes) return homes.error();
  if (homes->empty()) return Error(kNoHome);
  const CodexHome c = CodexHome::forHome(homes->front());
  if (action == Action::unpin) return unpin(ctx, c);
  if (action == Action::check) return check(ctx, c);
  return pinAll(ctx, c, *homes, token, project);
}

}  // namespace orvel::workflow
