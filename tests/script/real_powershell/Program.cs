// Stands in for powershell.exe in the Windows tests under Wine: runs the script of the one command
// line the product sends with the real PowerShell and the real Windows Forms, on an STA thread.
// What the script prints reaches standard output as UTF-8; errors go to standard error; the exit
// code is the script's own (`exit N`), 1 when it stops on an error, 0 otherwise.
//
// With ORVEL_STANDIN_LOG set (a folder), each script is saved there as NNNN.ps1, numbered on from
// those already there, and its exit code as NNNN.exit when it ends.
//
// With ORVEL_STANDIN_TASKS set (a folder), the ScheduledTasks stand-in module shipped beside this
// program is imported first: it keeps the monitor task as a file in that folder, since Task
// Scheduler's cmdlets do not run under Wine.
using System;
using System.IO;
using System.Management.Automation;
using System.Management.Automation.Runspaces;
using System.Text;
using System.Threading;

namespace Orvel.RealPowerShell;

public static class Program {
  const int BadCall = 90;
  static readonly string[] Fixed = { "-NoProfile", "-NonInteractive", "-STA", "-EncodedCommand" };

  [STAThread]
  public static int Main(string[] args) {
    var stdout = Console.OpenStandardOutput();
    var stderr = new StreamWriter(Console.OpenStandardError(), new UTF8Encoding(false)) { AutoFlush = true };
    string? script = ScriptOf(args);
    if (script == null) {
      stderr.WriteLine("real powershell: expected exactly -NoProfile -NonInteractive -STA -EncodedCommand <Base64 of UTF-16LE>");
      return BadCall;
    }
    if (Thread.CurrentThread.GetApartmentState() != ApartmentState.STA) {
      stderr.WriteLine("real powershell: not on an STA thread");
      return BadCall;
    }

    string? log = LogScript(script);
    int code = Run(script, stdout, stderr);
    if (log != null) File.WriteAllText(log + ".exit", code.ToString());
    return code;
  }

  static int Run(string script, Stream stdout, TextWriter stderr) {
    var host = new Host(stdout, stderr);
    var state = InitialSessionState.CreateDefault2();
    state.ApartmentState = ApartmentState.STA;
    state.ThreadOptions = PSThreadOptions.UseCurrentThread;
    state.ExecutionPolicy = Microsoft.PowerShell.ExecutionPolicy.Bypass;
    if (!string.IsNullOrEmpty(Environment.GetEnvironmentVariable("ORVEL_STANDIN_TASKS"))) {
      state.ImportPSModule(Path.Combine(AppContext.BaseDirectory, "ScheduledTasks", "ScheduledTasks.psm1"));
    }
    using var runspace = RunspaceFactory.CreateRunspace(host, state);
    runspace.Open();
    using var ps = PowerShell.Create();
    ps.Runspace = runspace;
    ps.AddScript(script).AddCommand("Out-String").AddParameter("Stream");
    try {
      // Each line is written as it comes, as powershell.exe does, so what a failing script printed
      // before it failed is there too.
      var lines = new PSDataCollection<PSObject>();
      lines.DataAdded += (_, e) => host.UI.WriteLine(lines[e.Index]?.ToString() ?? "");
      ps.Invoke<PSObject, PSObject>(null, lines, new PSInvocationSettings());
      foreach (var error in ps.Streams.Error) stderr.WriteLine(error.ToString());
    } catch (RuntimeException e) when (host.ExitCode == null) {
      stderr.WriteLine(e.ErrorRecord?.ToString() ?? e.Message);
      return 1;
    } catch (RuntimeException) {
      // `exit N` ends the pipeline; the host holds N.
    }
    return host.ExitCode ?? 0;
  }

  // Saves the script in ORVEL_STANDIN_LOG, if set; gives the path without its extension.
  static string? LogScript(string script) {
    string? dir = Environment.GetEnvironmentVariable("ORVEL_STANDIN_LOG");
    if (string.IsNullOrEmpty(dir)) return null;
    Directory.CreateDirectory(dir);
    for (int n = 1; ; ++n) {
      string path = Path.Combine(dir, n.ToString("D4"));
      try {
        using var file = new FileStream(path + ".ps1", FileMode.CreateNew);
        byte[] bytes = new UTF8Encoding(false).GetBytes(script);
        file.Write(bytes, 0, bytes.Length);
        return path;
      } catch (IOException) when (File.Exists(path + ".ps1")) {
        // taken: the next number
      }
    }
  }

  // The script, when the arguments are exactly the product's command line; null otherwise.
  static string? ScriptOf(string[] args) {
    if (args.Length != Fixed.Length + 1) return null;
    for (int i = 0; i < Fixed.Length; ++i) {
      if (args[i] != Fixed[i]) return null;
    }
    try {
      byte[] bytes = Convert.FromBase64String(args[^1]);
      if (bytes.Length % 2 != 0) return null;
      return new UnicodeEncoding(false, false, true).GetString(bytes);
    } catch (FormatException) {
      return null;
    } catch (ArgumentException) {
      return null;
    }
  }
}
