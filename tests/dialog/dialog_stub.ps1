# Runs dialog scripts under PowerShell with stand-in Windows Forms and Drawing types that record
# what the script builds and play a scripted user instead of showing anything.
#   dialog_stub.ps1 IN OUT
#   IN:  JSON array of runs, each {"script": text, "steps": [step, ...]}; a step is one of
#        "type:TEXT"        types TEXT into the text box that hides its characters
#        "click:TEXT"       clicks the button whose text is TEXT
#        "browse-ok:PATH"   clicks the add-project button; the folder browser closes with OK and PATH
#        "browse-cancel:PATH"  the same, but the folder browser is cancelled (PATH selected in it)
#        "enter" / "esc"    presses the form's accept / cancel button, if it has one
#        "close"            closes the form with its close box
#        The steps stop when the form closes; a form still open after the last step is closed too.
#   OUT: JSON array, per run {"output": what the script printed, "calls": [[name, args...], ...],
#        "form": [text, client width, client height, border, start position, maximize box,
#                 accept button's text, cancel button's text,
#                 the place in the tab order of the control that has the focus when it opens (-1: none)],
#        "controls": [[kind, x, y, width, height, text, flags], ...] in the order added}
$ErrorActionPreference = 'Stop'
Add-Type -TypeDefinition @'
using System;
using System.Collections.Generic;
namespace OrvelStub {
  public static class Log {
    public static List<string[]> Calls = new List<string[]>();
    public static Queue<string> Steps = new Queue<string>();
    public static Queue<string[]> Browses = new Queue<string[]>();
    public static Windows.Forms.Form LastForm;
    public static void Add(params string[] call) { Calls.Add(call); }
  }
}
namespace Drawing {
  public struct Point {
    public Point(int x, int y) { X = x; Y = y; }
    public int X { get; set; }
    public int Y { get; set; }
  }
  public struct Size {
    public Size(int w, int h) { Width = w; Height = h; }
    public int Width { get; set; }
    public int Height { get; set; }
  }
}
namespace Windows.Forms {
  public enum DialogResult { None, OK, Cancel, Abort, Retry, Ignore, Yes, No }
  public enum FormBorderStyle { None, FixedSingle, Fixed3D, FixedDialog, Sizable, FixedToolWindow, SizableToolWindow }
  public enum FormStartPosition { Manual, CenterScreen, WindowsDefaultLocation, WindowsDefaultBounds, CenterParent }
  public enum ScrollBars { None, Horizontal, Vertical, Both }
  public static class Application {
    public static void EnableVisualStyles() { OrvelStub.Log.Add("EnableVisualStyles"); }
  }
  public class Control {
    public Drawing.Point Location { get; set; }
    public Drawing.Size Size { get; set; }
    public int Width { get { return Size.Width; } set { Size = new Drawing.Size(value, Size.Height); } }
    public int Height { get { return Size.Height; } set { Size = new Drawing.Size(Size.Width, value); } }
    public string Text { get; set; }
    public virtual string Flags() { return ""; }
  }
  // A single-line text box keeps the height of one line of the default font.
  public class TextBox : Control {
    public TextBox() { Size = new Drawing.Size(100, 23); Text = ""; }
    public bool Multiline { get; set; }
    public bool ReadOnly { get; set; }
    public bool UseSystemPasswordChar { get; set; }
    public ScrollBars ScrollBars { get; set; }
    public override string Flags() {
      var f = new List<string>();
      if (Multiline) f.Add("multiline");
      if (ReadOnly) f.Add("readonly");
      if (UseSystemPasswordChar) f.Add("password");
      if (ScrollBars != ScrollBars.None) f.Add("scroll:" + ScrollBars);
      return string.Join(" ", f);
    }
  }
  public class Label : Control {
    public Label() { Size = new Drawing.Size(100, 23); Text = ""; }
  }
  public class Button : Control {
    public Button() { Size = new Drawing.Size(75, 23); Text = ""; }
    public event EventHandler Click;
    public void PerformClick() {
      OrvelStub.Log.Add("click", Text);
      if (Click != null) Click(this, EventArgs.Empty);
    }
  }
  public class ControlCollection {
    public List<Control> Items = new List<Control>();
    public void Add(Control c) { Items.Add(c); }
    public int Count { get { return Items.Count; } }
  }
  public class Form : Control, IDisposable {
    public Form() { MaximizeBox = true; Controls = new ControlCollection(); OrvelStub.Log.LastForm = this; }
    public ControlCollection Controls { get; private set; }
    public Drawing.Size ClientSize { get; set; }
    public FormBorderStyle FormBorderStyle { get; set; }
    public FormStartPosition StartPosition { get; set; }
    public bool MaximizeBox { get; set; }
    public Button AcceptButton { get; set; }
    public Button CancelButton { get; set; }
    public Control ActiveControl { get; set; }
    private bool closed;
    public void Close() { OrvelStub.Log.Add("Close"); closed = true; }
    public void Dispose() { OrvelStub.Log.Add("Dispose form"); }
    private Button ButtonWith(string text) {
      foreach (var c in Controls.Items) {
        var b = c as Button;
        if (b != null && b.Text == text) return b;
      }
      throw new InvalidOperationException("no button " + text);
    }
    public DialogResult ShowDialog() {
      OrvelStub.Log.Add("ShowDialog");
      while (!closed && OrvelStub.Log.Steps.Count > 0) {
        string step = OrvelStub.Log.Steps.Dequeue();
        int colon = step.IndexOf(':');
        string verb = colon < 0 ? step : step.Substring(0, colon);
        string arg = colon < 0 ? "" : step.Substring(colon + 1);
        if (verb == "type") {
          foreach (var c in Controls.Items) {
            var t = c as TextBox;
            if (t != null && t.UseSystemPasswordChar) t.Text = arg;
          }
        } else if (verb == "click") {
          ButtonWith(arg).PerformClick();
        } else if (verb == "browse-ok" || verb == "browse-cancel") {
          OrvelStub.Log.Browses.Enqueue(new string[] { verb == "browse-ok" ? "OK" : "Cancel", arg });
          ButtonWith("\u6dfb\u52a0\u9879\u76ee\u76ee\u5f55").PerformClick();
        } else if (verb == "enter") {
          if (AcceptButton != null) AcceptButton.PerformClick();
        } else if (verb == "esc") {
          if (CancelButton != null) CancelButton.PerformClick();
        } else if (verb == "close") {
          OrvelStub.Log.Add("close box");
          return DialogResult.Cancel;
        }
      }
      return DialogResult.Cancel;
    }
  }
  public class FolderBrowserDialog : IDisposable {
    public FolderBrowserDialog() { OrvelStub.Log.Add("new FolderBrowserDialog"); }
    public string SelectedPath { get; set; }
    public DialogResult ShowDialog() {
      var answer = OrvelStub.Log.Browses.Dequeue();
      SelectedPath = answer[1];
      OrvelStub.Log.Add("FolderBrowserDialog.ShowDialog", answer[0]);
      return answer[0] == "OK" ? DialogResult.OK : DialogResult.Cancel;
    }
    public void Dispose() { OrvelStub.Log.Add("Dispose FolderBrowserDialog"); }
  }
}
'@

function Add-Type { param([string]$AssemblyName) [OrvelStub.Log]::Add([string[]]@('Add-Type', $AssemblyName)) }

$utf8 = New-Object System.Text.UTF8Encoding($false)
$runs = [IO.File]::ReadAllText($args[0], $utf8) | ConvertFrom-Json -NoEnumerate
$results = [System.Collections.Generic.List[object]]::new()
foreach ($run in $runs) {
  [OrvelStub.Log]::Calls.Clear()
  [OrvelStub.Log]::Steps.Clear()
  [OrvelStub.Log]::Browses.Clear()
  [OrvelStub.Log]::LastForm = $null
  foreach ($step in $run.steps) { [OrvelStub.Log]::Steps.Enqueue([string]$step) }
  $printed = ''
  try {
    $printed = (@(& ([scriptblock]::Create([string]$run.script))) | ForEach-Object { [string]$_ }) -join "`n"
  } catch {
    [OrvelStub.Log]::Add([string[]]@('failed', [string]$_))
  }
  $form = [OrvelStub.Log]::LastForm
  $formFacts = @()
  $controls = @()
  if ($null -ne $form) {
    $formFacts = @([string]$form.Text, [string]$form.ClientSize.Width, [string]$form.ClientSize.Height,
                   [string]$form.FormBorderStyle, [string]$form.StartPosition, [string]$form.MaximizeBox,
                   [string]$form.AcceptButton.Text, [string]$form.CancelButton.Text,
                   [string]$form.Controls.Items.IndexOf($form.ActiveControl))
    foreach ($c in $form.Controls.Items) {
      $controls += , @($c.GetType().Name, [string]$c.Location.X, [string]$c.Location.Y, [string]$c.Width,
                       [string]$c.Height, [string]$c.Text, $c.Flags())
    }
  }
  $results.Add([ordered]@{ output = $printed; calls = @([OrvelStub.Log]::Calls.ToArray()); form = $formFacts;
                           controls = $controls })
}
[IO.File]::WriteAllText($args[1], (ConvertTo-Json -InputObject $results -Depth 6 -Compress), $utf8)
