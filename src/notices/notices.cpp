#include "notices/notices.h"

#include "script/literal.h"

namespace orvel::notices {

using ps::singleQuoted;

std::string showScript(std::string_view message) {
  std::string warn;
  for (const auto text : kWarningTexts) {
    warn += warn.empty() ? "" : " -or ";
    warn += "$message.Contains(" + singleQuoted(text) + ")";
  }
  return "Add-Type -AssemblyName System.Windows.Forms\n"
         "$message = " + singleQuoted(message) + "\n"
         "$icon = [Windows.Forms.MessageBoxIcon]::Information\n"
         "if (" + warn + ") {\n"
         "  $icon = [Windows.Forms.MessageBoxIcon]::Warning\n"
         "}\n"
         "[Windows.Forms.MessageBox]::Show($message, " + singleQuoted(kCaption) +
         ", [Windows.Forms.MessageBoxButtons]::OK, $icon) | Out-Null\n";
}

std::string localAlertScript(std::string_view message) {
  return "Add-Type -AssemblyName System.Windows.Forms\n"
         "Add-Type -AssemblyName System.Drawing\n"
         "$notify = New-Object Windows.Forms.NotifyIcon\n"
         "$notify.Icon = [Drawing.SystemIcons]::Warning\n"
         "$notify.Visible = $true\n"
         "$notify.ShowBalloonTip(5000, " + singleQuoted(kAlertTitle) + ", " + singleQuoted(message) +
         ", [Windows.Forms.ToolTipIcon]::Warning)\n"
         "Start-Sleep -Seconds 5\n"
         "$notify.Dispose()\n";
}

void show(script::Runner& runner, std::string_view message) { (void)runner.run(showScript(message)); }

void localAlert(script::Runner& runner, std::string_view message) { (void)runner.run(localAlertScript(message)); }

}  // namespace orvel::notices
