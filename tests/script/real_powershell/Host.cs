// The host the runspace reports to: `exit N` sets the exit code, the output goes to standard output
// as UTF-8 with Windows line ends, warnings too (as powershell.exe does when its output is
// redirected), errors to standard error. Nothing here can ask the user anything.
using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;
using System.Globalization;
using System.IO;
using System.Management.Automation;
using System.Management.Automation.Host;
using System.Security;
using System.Text;

namespace Orvel.RealPowerShell;

sealed class Host : PSHost {
  readonly UserInterface ui;
  public Host(Stream stdout, TextWriter stderr) { ui = new UserInterface(stdout, stderr); }
  public int? ExitCode { get; private set; }

  public override string Name => "OrvelRealPowerShell";
  public override Version Version => new(1, 0);
  public override Guid InstanceId { get; } = Guid.NewGuid();
  public override PSHostUserInterface UI => ui;
  public override CultureInfo CurrentCulture => CultureInfo.CurrentCulture;
  public override CultureInfo CurrentUICulture => CultureInfo.CurrentUICulture;
  public override void SetShouldExit(int exitCode) { ExitCode = exitCode; }
  public override void EnterNestedPrompt() => throw new NotSupportedException("no nested prompt");
  public override void ExitNestedPrompt() => throw new NotSupportedException("no nested prompt");
  public override void NotifyBeginApplication() { }
  public override void NotifyEndApplication() { }
}

sealed class UserInterface : PSHostUserInterface {
  readonly Stream stdout;
  readonly TextWriter stderr;
  readonly Encoding utf8 = new UTF8Encoding(false);
  public UserInterface(Stream stdout, TextWriter stderr) { this.stdout = stdout; this.stderr = stderr; }

  void Out(string text) {
    byte[] bytes = utf8.GetBytes(text);
    stdout.Write(bytes, 0, bytes.Length);
    stdout.Flush();
  }

  public override PSHostRawUserInterface? RawUI => null;
  public override void Write(string value) => Out(value);
  public override void Write(ConsoleColor foregroundColor, ConsoleColor backgroundColor, string value) => Out(value);
  public override void WriteLine(string value) => Out(value + "\r\n");
  public override void WriteErrorLine(string value) => stderr.WriteLine(value);
  public override void WriteDebugLine(string message) => stderr.WriteLine("DEBUG: " + message);
  public override void WriteVerboseLine(string message) => stderr.WriteLine("VERBOSE: " + message);
  public override void WriteWarningLine(string message) => Out("WARNING: " + message + "\r\n");
  public override void WriteProgress(long sourceId, ProgressRecord record) { }

  static Exception NoUser() => new NotSupportedException("non-interactive: nobody to ask");
  public override string ReadLine() => throw NoUser();
  public override SecureString ReadLineAsSecureString() => throw NoUser();
  public override Dictionary<string, PSObject> Prompt(string caption, string message, Collection<FieldDescription> descriptions) => throw NoUser();
  public override PSCredential PromptForCredential(string caption, string message, string userName, string targetName) => throw NoUser();
  public override PSCredential PromptForCredential(string caption, string message, string userName, string targetName,
                                                   PSCredentialTypes allowedCredentialTypes, PSCredentialUIOptions options) => throw NoUser();
  public override int PromptForChoice(string caption, string message, Collection<ChoiceDescription> choices, int defaultChoice) => throw NoUser();
}
