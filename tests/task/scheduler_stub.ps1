# Runs monitor-task scripts under PowerShell with a stand-in Task Scheduler: functions in place of
# the ScheduledTasks cmdlets and of New-Object for the Schedule.Service COM object, which record
# every call and keep registered tasks in memory in the shapes the scripts read back.
#   scheduler_stub.ps1 IN OUT
# IN: JSON array of cases. A case: "user" (the current Windows identity's name), "tasks" (name ->
# task registered before the first step), "registered" (properties that Register-ScheduledTask
# stores differently: "State", "Execute"), "com" (HRESULTs that the COM methods "Connect",
# "GetTask", "DeleteTask" fail with) and "steps": each {"script": text} or {"edit": PowerShell code
# run between scripts; (Registered) is the one registered task}.
# OUT: JSON array, per case {"runs": per script {"out": [lines], "exit": code, "error": text or
# null, "calls": [[name, "Parameter=value"...]]}, "tasks": name -> task at the end}.
$ErrorActionPreference = 'Stop'
trap { [Console]::Error.WriteLine([string]$_ + "`n" + $_.ScriptStackTrace); exit 1 }
Add-Type -TypeDefinition @'
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
namespace OrvelStub {
  public static class Calls {
    public static List<string[]> All = new List<string[]>();
    public static void Add(params string[] call) { All.Add(call); }
  }
  public static class Scheduler {
    public static Dictionary<string, object> Tasks = new Dictionary<string, object>(StringComparer.OrdinalIgnoreCase);
    public static int ConnectFails, GetTaskFails, DeleteTaskFails;
    public const int NotFound = unchecked((int)0x80070002);
  }
  public class WindowsIdentity {
    public static string UserName = "";
    public static WindowsIdentity GetCurrent() { return new WindowsIdentity(); }
    public string Name { get { return UserName; } }
  }
  // The Schedule.Service object: COM failures reach PowerShell as COMException with the HRESULT.
  public class TaskService {
    public void Connect() {
      Calls.Add("Connect");
      if (Scheduler.ConnectFails != 0) throw new COMException("Connect failed", Scheduler.ConnectFails);
    }
    public TaskFolder GetFolder(string path) {
      Calls.Add("GetFolder", path);
      if (path != "\\") throw new COMException("The system cannot find the path specified.", unchecked((int)0x80070003));
      return new TaskFolder();
    }
  }
  public class TaskFolder {
    public object GetTask(string name) {
      Calls.Add("GetTask", name);
      if (Scheduler.GetTaskFails != 0) throw new COMException("GetTask failed", Scheduler.GetTaskFails);
      if (!Scheduler.Tasks.ContainsKey(name)) throw new COMException("The system cannot find the file specified.", Scheduler.NotFound);
      return Scheduler.Tasks[name];
    }
    public void DeleteTask(string name, int flags) {
      Calls.Add("DeleteTask", name, flags.ToString());
      if (Scheduler.DeleteTaskFails != 0) throw new COMException("DeleteTask failed", Scheduler.DeleteTaskFails);
      if (!Scheduler.Tasks.Remove(name)) throw new COMException("The system cannot find the file specified.", Scheduler.NotFound);
    }
  }
}
'@
$accelerators = [psobject].Assembly.GetType('System.Management.Automation.TypeAccelerators')
$accelerators::Add('Security.Principal.WindowsIdentity', [OrvelStub.WindowsIdentity])

function Show-Value($v) {
  if ($null -eq $v) { return 'null' }
  if ($v -is [System.Management.Automation.SwitchParameter] -or $v -is [bool]) { return [string][bool]$v }
  if ($v -is [timespan]) { return $v.ToString() }
  if ($v -is [datetime]) { return $v.ToString('yyyy-MM-ddTHH:mm:ss') }
  if ($v -is [array]) { return (@($v | ForEach-Object { Show-Value $_ }) -join ',') }
  if ($null -ne $v.PSObject.Properties['Stub']) { return $v.Stub }
  return [string]$v
}
function Add-Call([string]$name, $bound) {
  $call = @($name) + @($bound.Keys | Sort-Object | ForEach-Object { "$_=$(Show-Value $bound[$_])" })
  [OrvelStub.Calls]::Add([string[]]$call)
}
$global:OrvelRegistered = $null

function Get-Date { [CmdletBinding()] param() [datetime]::new(2026, 12, 15, 12, 0, 0) }

# COM objects are the stand-in's; .NET objects (the output prefix's encoding) are made as usual.
function New-Object {
  [CmdletBinding()]
  param([Parameter(Position = 0)][string]$TypeName, [Parameter(Position = 1)][object[]]$ArgumentList, [string]$ComObject)
  if (-not $ComObject) { return Microsoft.PowerShell.Utility\New-Object -TypeName $TypeName -ArgumentList $ArgumentList }
  Add-Call 'New-Object' $PSBoundParameters
  if ($ComObject -ne 'Schedule.Service') { throw "no COM class $ComObject" }
  [OrvelStub.TaskService]::new()
}

function New-ScheduledTaskAction {
  [CmdletBinding()]
  param([Parameter(Mandatory)][string]$Execute, [string]$Argument, [string]$WorkingDirectory, [string]$Id)
  Add-Call 'New-ScheduledTaskAction' $PSBoundParameters
  [pscustomobject]@{ Stub = 'action'; Execute = $Execute; Arguments = $Argument }
}

function New-ScheduledTaskTrigger {
  [CmdletBinding()]
  param([switch]$AtLogOn, [switch]$AtStartup, [switch]$Once, [switch]$Daily, [string]$User, [datetime]$At,
        [timespan]$RepetitionInterval, [timespan]$RepetitionDuration, [timespan]$RandomDelay)
  Add-Call 'New-ScheduledTaskTrigger' $PSBoundParameters
  if ($AtLogOn) { return [pscustomobject]@{ Stub = 'logon trigger'; UserId = $User } }
  if ($Once) {
    return [pscustomobject]@{ Stub = 'time trigger'; StartBoundary = $At.ToString('yyyy-MM-ddTHH:mm:ss')
                              Interval = $RepetitionInterval.ToString(); Duration = $RepetitionDuration.ToString() }
  }
  throw 'Parameter set cannot be resolved using the specified named parameters.'
}

function New-ScheduledTaskPrincipal {
  [CmdletBinding()]
  param([string]$UserId, [string]$GroupId, [string]$Id,
        [ValidateSet('None', 'Password', 'S4U', 'Interactive', 'Group', 'ServiceAccount', 'InteractiveOrPassword')][string]$LogonType,
        [ValidateSet('Limited', 'Highest')][string]$RunLevel)
  Add-Call 'New-ScheduledTaskPrincipal' $PSBoundParameters
  [pscustomobject]@{ Stub = 'principal'; UserId = $UserId; LogonType = $LogonType; RunLevel = $RunLevel }
}

function New-ScheduledTaskSettingsSet {
  [CmdletBinding()]
  param([ValidateSet('Parallel', 'Queue', 'IgnoreNew', 'StopExisting')][string]$MultipleInstances,
        [timespan]$ExecutionTimeLimit, [switch]$AllowStartIfOnBatteries, [switch]$DontStopIfGoingOnBatteries,
        [switch]$StartWhenAvailable, [switch]$Hidden, [switch]$Disable, [switch]$RunOnlyIfNetworkAvailable)
  Add-Call 'New-ScheduledTaskSettingsSet' $PSBoundParameters
  [pscustomobject]@{ Stub = 'settings'; MultipleInstances = $MultipleInstances
                     ExecutionTimeLimit = $ExecutionTimeLimit.ToString()
                     DisallowStartIfOnBatteries = -not $AllowStartIfOnBatteries
                     StopIfGoingOnBatteries = -not $DontStopIfGoingOnBatteries
                     StartWhenAvailable = [bool]$StartWhenAvailable; Enabled = -not $Disable }
}

function Register-ScheduledTask {
  [CmdletBinding()]
  param([Parameter(Mandatory)][string]$TaskName, [string]$TaskPath = '\', [object[]]$Action, [object[]]$Trigger,
        [object]$Principal, [object]$Settings, [string]$Description, [string]$User, [switch]$Force)
  Add-Call 'Register-ScheduledTask' $PSBoundParameters
  if ([OrvelStub.Scheduler]::Tasks.ContainsKey($TaskName) -and -not $Force) {
    Write-Error 'Cannot create a file when that file already exists.'
    return
  }
  $state = 'Ready'
  if ($global:OrvelRegistered -and $global:OrvelRegistered.State) { $state = $global:OrvelRegistered.State }
  $actions = @($Action | ForEach-Object { [pscustomobject]@{ Stub = $_.Stub; Execute = $_.Execute; Arguments = $_.Arguments } })
  if ($global:OrvelRegistered -and $global:OrvelRegistered.Execute) { $actions[0].Execute = $global:OrvelRegistered.Execute }
  $task = [pscustomobject]@{ TaskName = $TaskName; TaskPath = $TaskPath; State = $state; Description = $Description
                             Actions = $actions; Triggers = @($Trigger); Principal = $Principal; Settings = $Settings }
  [OrvelStub.Scheduler]::Tasks[$TaskName] = $task
  $task
}

function Get-ScheduledTask {
  [CmdletBinding()]
  param([string]$TaskName, [string]$TaskPath)
  Add-Call 'Get-ScheduledTask' $PSBoundParameters
  $found = $null
  if ([OrvelStub.Scheduler]::Tasks.ContainsKey($TaskName)) { $found = [OrvelStub.Scheduler]::Tasks[$TaskName] }
  if ($null -eq $found -or ($PSBoundParameters.ContainsKey('TaskPath') -and $found.TaskPath -ne $TaskPath)) {
    Write-Error "No MSFT_ScheduledTask objects found with property 'TaskName' equal to '$TaskName'."
    return
  }
  $found
}

function Registered { @([OrvelStub.Scheduler]::Tasks.Values)[0] }

$utf8 = [System.Text.UTF8Encoding]::new($false)
$cases = [IO.File]::ReadAllText($args[0], $utf8) | ConvertFrom-Json
$results = [System.Collections.Generic.List[object]]::new()
foreach ($case in $cases) {
  [OrvelStub.Scheduler]::Tasks.Clear()
  [OrvelStub.WindowsIdentity]::UserName = [string]$case.user
  $global:OrvelRegistered = $case.registered
  [OrvelStub.Scheduler]::ConnectFails = 0; [OrvelStub.Scheduler]::GetTaskFails = 0; [OrvelStub.Scheduler]::DeleteTaskFails = 0
  if ($case.com) {
    foreach ($p in $case.com.PSObject.Properties) { [OrvelStub.Scheduler]::"$($p.Name)Fails" = [int]$p.Value }
  }
  if ($case.tasks) {
    foreach ($p in $case.tasks.PSObject.Properties) { [OrvelStub.Scheduler]::Tasks[$p.Name] = $p.Value }
  }
  $runs = [System.Collections.Generic.List[object]]::new()
  foreach ($step in $case.steps) {
    if ($null -ne $step.edit) {
      & ([scriptblock]::Create([string]$step.edit))
      continue
    }
    [OrvelStub.Calls]::All.Clear()
    $global:LASTEXITCODE = 0
    $ps = [powershell]::Create([System.Management.Automation.RunspaceMode]::CurrentRunspace)
    [void]$ps.AddScript([string]$step.script)
    $out = @()
    $failed = $null
    try {
      $out = @($ps.Invoke() | ForEach-Object { [string]$_ })
    } catch {
      $e = $_.Exception
      while ($e -is [System.Management.Automation.MethodInvocationException] -and $e.InnerException) { $e = $e.InnerException }
      $failed = [string]$e.Message
    }
    $ps.Dispose()
    $runs.Add([ordered]@{ out = $out; exit = $global:LASTEXITCODE; error = $failed; calls = @([OrvelStub.Calls]::All.ToArray()) })
  }
  $tasks = [ordered]@{}
  foreach ($k in [OrvelStub.Scheduler]::Tasks.Keys) { $tasks[$k] = [OrvelStub.Scheduler]::Tasks[$k] }
  $results.Add([ordered]@{ runs = $runs.ToArray(); tasks = $tasks })
}
[IO.File]::WriteAllText($args[1], (ConvertTo-Json -InputObject $results.ToArray() -Depth 8 -Compress), $utf8)
