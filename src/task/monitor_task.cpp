#include "task/monitor_task.h"

#include "config/codex.h"
#include "core/sha256.h"
#include "core/utf.h"
#include "script/literal.h"

namespace orvel::task {
namespace {

using ps::singleQuoted;

constexpr std::size_t kNameDigits = 12;  // 6 bytes of the digest

// The lines every task script starts with: stop at the first failing command, and the task name.
std::string opening(const std::string& home) {
  return "$ErrorActionPreference='Stop'\n"
         "$name = " + singleQuoted(monitorTaskName(home)) + "\n";
}

std::string executableLine(const std::string& stateDir) {
  return "$exe = " + singleQuoted(codex::pinProgram(stateDir)) + "\n";
}

// The confirmation, printed by a statement that is only the literal.
std::string confirmation(std::string_view line) { return singleQuoted(line) + "\n"; }

// Success when one line of the output is the confirmation, exactly (PowerShell ends lines with
// CR LF on Windows, LF elsewhere). Other lines do not matter: Windows PowerShell writes warnings,
// a module's for instance, to standard output when it is redirected.
bool confirmed(std::string_view out, std::string_view line) {
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    std::string_view one = out.substr(0, end);
    if (one.ends_with('\r')) one.remove_suffix(1);
    if (one == line) return true;
    if (end == std::string_view::npos) break;
    out.remove_prefix(end + 1);
  }
  return false;
}

Status runConfirmed(const Context& ctx, const std::string& script, std::string_view line) {
  auto out = ctx.scripts.run(script);
  if (!out) return out.error();
  if (!confirmed(*out, line)) return Error(std::string(kUnconfirmedMessage));
  return success();
}

}  // namespace

std::string monitorTaskName(const std::string& home) {
  return std::string(kTaskNamePrefix) + sha256Hex(utf8::lower(home)).substr(0, kNameDigits);
}

std::string installMonitorScript(const std::string& home, const std::string& stateDir) {
  return opening(home) + executableLine(stateDir) +
         "$user = [Security.Principal.WindowsIdentity]::GetCurrent().Name\n"
         "$action = New-ScheduledTaskAction -Execute $exe -Argument '--watch'\n"
         "$logon = New-ScheduledTaskTrigger -AtLogOn -User $user\n"
         "$every = New-ScheduledTaskTrigger -Once -At (Get-Date).AddMinutes(1) "
         "-RepetitionInterval (New-TimeSpan -Minutes 1) -RepetitionDuration (New-TimeSpan -Days 3650)\n"
         "$principal = New-ScheduledTaskPrincipal -UserId $user -LogonType Interactive -RunLevel Limited\n"
         "$settings = New-ScheduledTaskSettingsSet -MultipleInstances IgnoreNew "
         "-ExecutionTimeLimit (New-TimeSpan -Minutes 1) -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries "
         "-StartWhenAvailable\n"
         "Register-ScheduledTask -TaskName $name -TaskPath '\\' -Action $action -Trigger @($logon, $every) "
         "-Principal $principal -Settings $settings -Description " + singleQuoted(kTaskDescription) +
         " -Force | Out-Null\n"
         "$task = Get-ScheduledTask -TaskName $name -TaskPath '\\'\n"
         "if (@($task.Actions)[0].Execute -ne $exe -or $task.State -eq 'Disabled') {\n"
         "  throw 'Monitor registration failed'\n"
         "}\n" +
         confirmation(kInstalledLine);
}

std::string checkMonitorScript(const std::string& home, const std::string& stateDir) {
  return opening(home) + executableLine(stateDir) +
         "$task = Get-ScheduledTask -TaskName $name -TaskPath '\\'\n"
         "$actions = @($task.Actions)\n"
         "$triggers = @($task.Triggers)\n"
         "if ($actions.Count -ne 1 -or $actions[0].Execute -ne $exe -or $actions[0].Arguments -ne '--watch' -or\n"
         "    $task.State -eq 'Disabled' -or $triggers.Count -lt 2 -or\n"
         "    $task.Principal.RunLevel -ne 'Limited' -or $task.Principal.LogonType -ne 'Interactive') {\n"
         "  throw 'Monitor settings changed'\n"
         "}\n" +
         confirmation(kIntactLine);
}

std::string removeMonitorScript(const std::string& home) {
  // A COM failure reaches the script wrapped by PowerShell: the not-found code is looked for
  // along the chain of inner exceptions.
  return opening(home) +
         "$service = New-Object -ComObject 'Schedule.Service'\n"
         "$service.Connect()\n"
         "$folder = $service.GetFolder('\\')\n"
         "$task = $null\n"
         "try {\n"
         "  $task = $folder.GetTask($name)\n"
         "} catch {\n"
         "  $absent = $false\n"
         "  for ($e = $_.Exception; $null -ne $e; $e = $e.InnerException) {\n"
         "    if ($e.HResult -eq -2147024894) { $absent = $true }\n"
         "  }\n"
         "  if (-not $absent) { throw }\n"
         "}\n"
         "if ($null -ne $task) {\n"
         "  $folder.DeleteTask($name, 0)\n"
         "  " + singleQuoted(kDeletedLine) + "\n"
         "}\n" +
         confirmation(kRemovedLine) + "exit 0\n";
}

Status installMonitor(const Context& ctx, const std::string& home, const std::string& stateDir) {
  return runConfirmed(ctx, installMonitorScript(home, stateDir), kInstalledLine);
}

Status checkMonitor(const Context& ctx, const std::string& home, const std::string& stateDir) {
  return runConfirmed(ctx, checkMonitorScript(home, stateDir), kIntactLine);
}

Result<bool> removeMonitor(const Context& ctx, const std::string& home, const std::string& /*stateDir*/) {
  auto out = ctx.scripts.run(removeMonitorScript(home));
  if (!out) return out.error();
  if (!confirmed(*out, kRemovedLine)) return Error(std::string(kUnconfirmedMessage));
  return confirmed(*out, kDeletedLine);
}

}  // namespace orvel::task
