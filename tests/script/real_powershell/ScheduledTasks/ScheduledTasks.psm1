# Task Scheduler's cmdlets for the real PowerShell under Wine, where the real ones (CIM) do not run.
# A registered task is kept as ORVEL_STANDIN_TASKS\NAME.json, in the form the native stand-in
# powershell.exe keeps it, so a test reads or damages it the same way with either. Only what the
# monitor task's scripts use is here: the New-ScheduledTask* objects, Register-ScheduledTask,
# Get-ScheduledTask, and the Schedule.Service COM object's Connect, GetFolder, GetTask and DeleteTask
# (New-Object -ComObject 'Schedule.Service'; every other New-Object goes to the real cmdlet).
Set-StrictMode -Version 3

function Task-File([string]$Name) {
  if ($Name -notmatch '^[A-Za-z0-9-]+$') { throw "stand-in: not a task name it keeps: $Name" }
  $dir = $env:ORVEL_STANDIN_TASKS
  if (-not $dir) { throw 'stand-in: ORVEL_STANDIN_TASKS is not set' }
  return Join-Path $dir "$Name.json"
}

function New-ScheduledTaskAction([string]$Execute, [string]$Argument) {
  [pscustomobject]@{ Execute = $Execute; Arguments = $Argument }
}

function New-ScheduledTaskTrigger {
  param([switch]$AtLogOn, [string]$User, [switch]$Once, [datetime]$At, [timespan]$RepetitionInterval,
        [timespan]$RepetitionDuration)
  if ($AtLogOn) { return "-AtLogOn -User $User" }
  if ($Once) { return "-Once -At $($At.ToString('s')) -RepetitionInterval $RepetitionInterval -RepetitionDuration $RepetitionDuration" }
  throw 'stand-in: a trigger it does not keep'
}

function New-ScheduledTaskPrincipal([string]$UserId, [string]$LogonType, [string]$RunLevel) {
  "-UserId $UserId -LogonType $LogonType -RunLevel $RunLevel"
}

function New-ScheduledTaskSettingsSet {
  param([string]$MultipleInstances, [timespan]$ExecutionTimeLimit, [switch]$AllowStartIfOnBatteries,
        [switch]$DontStopIfGoingOnBatteries, [switch]$StartWhenAvailable)
  $s = "-MultipleInstances $MultipleInstances -ExecutionTimeLimit $ExecutionTimeLimit"
  if ($AllowStartIfOnBatteries) { $s += ' -AllowStartIfOnBatteries' }
  if ($DontStopIfGoingOnBatteries) { $s += ' -DontStopIfGoingOnBatteries' }
  if ($StartWhenAvailable) { $s += ' -StartWhenAvailable' }
  $s
}

function Register-ScheduledTask {
  param([string]$TaskName, [string]$TaskPath, [object[]]$Action, [object[]]$Trigger, [string]$Principal,
        [string]$Settings, [string]$Description, [switch]$Force)
  if ($TaskPath -ne '\') { throw "stand-in: only the root folder, not $TaskPath" }
  $file = Task-File $TaskName
  if ((Test-Path -LiteralPath $file) -and -not $Force) { throw 'Cannot create a file when that file already exists.' }
  $task = [ordered]@{
    name = $TaskName
    actions = @($Action | ForEach-Object { [ordered]@{ execute = $_.Execute; arguments = $_.Arguments } })
    triggers = @($Trigger)
    principal = $Principal
    settings = $Settings
    description = $Description
    state = 'Ready'
  }
  [IO.File]::WriteAllText($file, (ConvertTo-Json -InputObject $task -Depth 4), [Text.UTF8Encoding]::new($false))
  Get-ScheduledTask -TaskName $TaskName -TaskPath $TaskPath
}

# "-UserId U -LogonType T -RunLevel R" as the object Get-ScheduledTask gives.
function Principal-Of([string]$text) {
  $p = [ordered]@{ UserId = ''; LogonType = ''; RunLevel = '' }
  $words = @($text -split ' ')
  for ($i = 0; $i + 1 -lt $words.Count; $i++) {
    $key = $words[$i].TrimStart('-')
    if ($p.Contains($key)) { $p[$key] = $words[$i + 1] }
  }
  [pscustomobject]$p
}

function Get-ScheduledTask([string]$TaskName, [string]$TaskPath) {
  $file = Task-File $TaskName
  if (-not (Test-Path -LiteralPath $file)) {
    throw "No MSFT_ScheduledTask objects found with property 'TaskName' equal to '$TaskName'."
  }
  $t = [IO.File]::ReadAllText($file) | ConvertFrom-Json
  [pscustomobject]@{
    TaskName = $t.name
    TaskPath = '\'
    Actions = @($t.actions | ForEach-Object { [pscustomobject]@{ Execute = $_.execute; Arguments = $_.arguments } })
    Triggers = @($t.triggers)
    Principal = Principal-Of $t.principal
    State = $t.state
    Description = $t.description
  }
}

function New-Object {
  [CmdletBinding(DefaultParameterSetName = 'Net')]
  param([Parameter(ParameterSetName = 'Net', Mandatory = $true, Position = 0)][string]$TypeName,
        [Parameter(ParameterSetName = 'Net', Position = 1)][object[]]$ArgumentList,
        [Parameter(ParameterSetName = 'Com', Mandatory = $true)][string]$ComObject)
  if ($PSCmdlet.ParameterSetName -eq 'Net') {
    if ($PSBoundParameters.ContainsKey('ArgumentList')) {
      return Microsoft.PowerShell.Utility\New-Object -TypeName $TypeName -ArgumentList $ArgumentList
    }
    return Microsoft.PowerShell.Utility\New-Object -TypeName $TypeName
  }
  if ($ComObject -ne 'Schedule.Service') { throw "stand-in: no COM object $ComObject" }
  $folder = [pscustomobject]@{ Path = '\' }
  $folder | Add-Member ScriptMethod GetTask {
    param($name)
    $file = Task-File $name
    # The not-found HRESULT (0x80070002), as Task Scheduler's COM interface gives it.
    if (-not (Test-Path -LiteralPath $file)) { throw [IO.FileNotFoundException]::new('The system cannot find the file specified.') }
    [pscustomobject]@{ Name = $name }
  }
  $folder | Add-Member ScriptMethod DeleteTask { param($name, $flags) Remove-Item -LiteralPath (Task-File $name) }
  $service = [pscustomobject]@{ Connected = $false }
  $service | Add-Member ScriptMethod Connect { $this.Connected = $true }
  $service | Add-Member -NotePropertyName Folder -NotePropertyValue $folder
  $service | Add-Member ScriptMethod GetFolder {
    param($path)
    if (-not $this.Connected) { throw 'stand-in: not connected' }
    if ($path -ne '\') { throw "stand-in: only the root folder, not $path" }
    $this.Folder
  }
  $service
}

Export-ModuleMember -Function New-ScheduledTaskAction, New-ScheduledTaskTrigger, New-ScheduledTaskPrincipal,
  New-ScheduledTaskSettingsSet, Register-ScheduledTask, Get-ScheduledTask, New-Object
