// The scheduled task that runs the pin program copy with --watch at log-on and every minute, one
// per Codex home. The system keeps no record of it: its name is derived from the home each time,
// and registering, checking and removing it are PowerShell scripts run through the context.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"
#include "core/error.h"

namespace orvel::task {

inline constexpr std::string_view kTaskNamePrefix = "Orvel-Codex-Monitor-";
inline constexpr std::string_view kTaskDescription = "Orvel Codex 配置与启动错误监控；不发送聊天或日志原文。";

// What a task script prints as its last act, and only then: the runner's success alone does not
// prove the script ran to its end (a PowerShell that runs nothing exits with 0 too).
inline constexpr std::string_view kInstalledLine = "orvel-monitor-installed";
inline constexpr std::string_view kIntactLine = "orvel-monitor-intact";
inline constexpr std::string_view kRemovedLine = "orvel-monitor-removed";
// Printed by the removal script before its confirmation when there was a task to delete.
inline constexpr std::string_view kDeletedLine = "orvel-monitor-deleted";

// The error of a task script that ended with code 0 without printing its confirmation line.
inline constexpr std::string_view kUnconfirmedMessage = "计划任务脚本的输出不符合预期，无法确认操作已完成";

// "Orvel-Codex-Monitor-" and the first 6 bytes of the SHA-256 of the home path (Unicode
// lower-cased, UTF-8) as 12 lower-case hex digits: two spellings of one home that differ only in
// letter case name the same task.
std::string monitorTaskName(const std::string& home);

// The scripts, as run. Every value enters them as a single-quoted literal.
// Registers the task (replacing one of the same name), reads it back and verifies it.
std::string installMonitorScript(const std::string& home, const std::string& stateDir);
// Fails unless the registered task still has the shape the registration gave it.
std::string checkMonitorScript(const std::string& home, const std::string& stateDir);
// Deletes the task through the Task Scheduler service; an absent task is no error.
std::string removeMonitorScript(const std::string& home);

// The operations. Each gives the runner's error unchanged when its script fails ("exit status N"),
// and kUnconfirmedMessage when no line of the script's output is its confirmation.
Status installMonitor(const Context& ctx, const std::string& home, const std::string& stateDir);
Status checkMonitor(const Context& ctx, const std::string& home, const std::string& stateDir);
// Gives whether there was a task to delete.
Result<bool> removeMonitor(const Context& ctx, const std::string& home, const std::string& stateDir);

}  // namespace orvel::task
