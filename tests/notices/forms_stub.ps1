# Runs desktop-notice scripts under PowerShell with stand-in Windows Forms and Drawing types that
# record every call instead of showing anything, and with Add-Type and Start-Sleep recorded too.
#   forms_stub.ps1 IN OUT   IN: JSON array of scripts; OUT: JSON array, per script the list of
#                           recorded calls, each a list of strings (name, then arguments)
$ErrorActionPreference = 'Stop'
Add-Type -TypeDefinition @'
using System.Collections.Generic;
namespace OrvelStub {
  public static class Calls {
    public static List<string[]> All = new List<string[]>();
    public static void Add(params string[] call) { All.Add(call); }
  }
}
namespace Windows.Forms {
  public enum MessageBoxIcon { None, Information, Warning, Error, Question }
  public enum MessageBoxButtons { OK, OKCancel, YesNo }
  public enum ToolTipIcon { None, Info, Warning, Error }
  public static class MessageBox {
    public static string Show(string text, string caption, MessageBoxButtons buttons, MessageBoxIcon icon) {
      OrvelStub.Calls.Add("MessageBox.Show", text, caption, buttons.ToString(), icon.ToString());
      return "OK";
    }
  }
  public class NotifyIcon : System.IDisposable {
    public NotifyIcon() { OrvelStub.Calls.Add("new NotifyIcon"); }
    public object Icon { get { return null; } set { OrvelStub.Calls.Add("Icon", value.ToString()); } }
    public bool Visible { get { return false; } set { OrvelStub.Calls.Add("Visible", value.ToString()); } }
    public void ShowBalloonTip(int timeout, string title, string text, ToolTipIcon icon) {
      OrvelStub.Calls.Add("ShowBalloonTip", timeout.ToString(), title, text, icon.ToString());
    }
    public void Dispose() { OrvelStub.Calls.Add("Dispose"); }
  }
}
namespace Drawing {
  public static class SystemIcons {
    public static string Warning { get { return "SystemIcons.Warning"; } }
  }
}
'@

function Add-Type { param([string]$AssemblyName) [OrvelStub.Calls]::Add([string[]]@('Add-Type', $AssemblyName)) }
function Start-Sleep { param([int]$Seconds) [OrvelStub.Calls]::Add([string[]]@('Start-Sleep', [string]$Seconds)) }

$utf8 = New-Object System.Text.UTF8Encoding($false)
$scripts = [IO.File]::ReadAllText($args[0], $utf8) | ConvertFrom-Json -NoEnumerate
$results = [System.Collections.Generic.List[object]]::new()
foreach ($s in $scripts) {
  [OrvelStub.Calls]::All.Clear()
  try {
    & ([scriptblock]::Create([string]$s))
  } catch {
    [OrvelStub.Calls]::Add([string[]]@('failed', [string]$_))
  }
  $results.Add(@([OrvelStub.Calls]::All.ToArray()))
}
[IO.File]::WriteAllText($args[1], (ConvertTo-Json -InputObject $results -Depth 5 -Compress), $utf8)
