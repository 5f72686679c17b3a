#include "dialog/choose.h"

#include <optional>

#include "config/discovery.h"
#include "core/json.h"
#include "core/build_config.h"
#include "script/literal.h"

namespace orvel::dialog {

namespace {

constexpr char kCannotOpen[] = "无法打开 Windows 配置窗口";
constexpr char kUnreadableAnswer[] = "Windows 配置窗口的返回结果无法识别，未修改";

// The four answers the dialog script prints, exactly as it spells them.
std::optional<Action> dialogAction(std::string_view text) {
  if (text == "pin") return Action::pin;
  if (text == "check") return Action::check;
  if (text == "unpin") return Action::unpin;
  if (text == "cancel") return Action::cancel;
  return std::nullopt;
}

}  // namespace

std::string informationText(const std::vector<std::string>& homes, std::size_t files) {
  std::vector<std::string> lines = {
      "目标：GPT-6.2-Astra + openai-default 分组 Key。GLM/Cursor Key 不匹配时会告警并停止保存。",
      "切换模型名不会自动切换 Key/接口；Grok 请用 Cursor Orvel 或网页聊天。",
      "适用于 Codex 0.134 及更新版本；旧 profile 会迁移并保留恢复记录。",
      "固化这些配置目录（含所有 profile、已登记项目的配置）：",
  };
  lines.insert(lines.end(), homes.begin(), homes.end());
  lines.push_back("已发现 " + std::to_string(files) + " 个配置文件。可添加出错项目的实际工作目录。");
  lines.push_back(
      "修复会保留备份、聊天和权限。每分钟后台检测配置与新增错误日志；仅错误类型和状态上报 Orvel，不发送日志原文、路径或聊天。");
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  return text;
}

std::string dialogScript(std::string_view information) {
  const auto q = [](std::string_view s) { return ps::singleQuoted(s); };
  std::string s;
  s += "$ErrorActionPreference='Stop'\n";
  s += "Add-Type -AssemblyName System.Windows.Forms\n";
  s += "Add-Type -AssemblyName System.Drawing\n";
  s += "[Windows.Forms.Application]::EnableVisualStyles()\n";
  s += "$form = New-Object Windows.Forms.Form\n";
  s += "$form.Text = " + q(std::string("Codex 连接 Orvel ") + build::kVersion + " · 固化与告警") + "\n";
  s += "$form.StartPosition = 'CenterScreen'\n";
  s += "$form.ClientSize = New-Object Drawing.Size(700, 490)\n";
  s += "$form.FormBorderStyle = 'FixedDialog'\n";
  s += "$form.MaximizeBox = $false\n";
  // Each control: kind, position, size; added in tab order.
  s += "function Add-Control($kind, $x, $y, $w, $h, $text) {\n"
       "  $c = New-Object \"Windows.Forms.$kind\"\n"
       "  $c.Location = New-Object Drawing.Point($x, $y)\n"
       "  if ($h -gt 0) { $c.Size = New-Object Drawing.Size($w, $h) } else { $c.Width = $w }\n"
       "  $c.Text = $text\n"
       "  $form.Controls.Add($c)\n"
       "  return $c\n"
       "}\n";
  s += "$info = Add-Control 'TextBox' 20 15 660 195 " + q(information) + "\n";
  s += "$info.Multiline = $true\n$info.ReadOnly = $true\n$info.ScrollBars = 'Vertical'\n";
  s += "$null = Add-Control 'Label' 20 225 660 25 " +
       q("自己的 Orvel OpenAI Token（已固化过可留空，复用加密凭据）：") + "\n";
  s += "$token = Add-Control 'TextBox' 20 255 660 0 ''\n";
  s += "$token.UseSystemPasswordChar = $true\n";
  s += "$project = Add-Control 'TextBox' 20 305 500 0 ''\n";
  s += "$project.ReadOnly = $true\n";
  s += "$script:answer = [ordered]@{ Action = 'cancel'; Token = ''; Project = '' }\n";
  s += "$browse = Add-Control 'Button' 535 300 145 32 " + q("添加项目目录") + "\n";
  s += "$browse.Add_Click({\n"
       "  $picker = New-Object Windows.Forms.FolderBrowserDialog\n"
       "  try {\n"
       "    if ($picker.ShowDialog() -eq [Windows.Forms.DialogResult]::OK) { $project.Text = $picker.SelectedPath }\n"
       "  } finally { $picker.Dispose() }\n"
       "})\n";
  s += "$null = Add-Control 'Label' 20 350 660 45 " +
       q("不修改显式启动参数、WSL 或其他 Windows 用户。新增项目子目录有独立配置时，请添加该目录后再固化。检查通过不等于真实模型调用验收通过。") +
       "\n";
  s += "$pin = Add-Control 'Button' 530 420 150 40 " + q("固化并修复") + "\n";
  s += "$check = Add-Control 'Button' 360 420 150 40 " + q("检查并上报") + "\n";
  s += "$unpin = Add-Control 'Button' 190 420 150 40 " + q("恢复固化前配置") + "\n";
  s += "$form.AcceptButton = $pin\n";
  s += "$pin.Add_Click({\n"
       "  $script:answer = [ordered]@{ Action = 'pin'; Token = $token.Text.Trim(); Project = $project.Text }\n"
       "  $form.Close()\n"
       "})\n";
  s += "$check.Add_Click({ $script:answer = [ordered]@{ Action = 'check'; Token = ''; Project = '' }; $form.Close() })\n";
  s += "$unpin.Add_Click({ $script:answer = [ordered]@{ Action = 'unpin'; Token = ''; Project = '' }; $form.Close() })\n";
  // The token box, not the information box first in the tab order, has the focus when the window
  // opens: the user types or pastes at once, and no text shows selected.
  s += "$form.ActiveControl = $token\n";
  s += "$null = $form.ShowDialog()\n";
  s += "$form.Dispose()\n";
  s += "ConvertTo-Json -InputObject $script:answer -Compress\n";
  return s;
}

Result<selection> readSelection(std::string_view output) {
  // PowerShell ends its output with a line break; nothing else may stand around the object.
  selection answer;
  std::string action;
  json::Reader reader(output);
  reader.skipSpace();
  bool fine = reader.peek() == '{' && reader.object([&](const std::string& name, std::string_view raw) {
    std::string* into = name == "Action" ? &action
                        : name == "Token" ? &answer.Token
                        : name == "Project" ? &answer.Project
                                            : nullptr;
    if (into == nullptr) return true;
    json::Reader value(raw);
    return value.peek() == '"' && value.string(into);
  });
  reader.skipSpace();
  fine = fine && reader.atEnd();
  const std::optional<Action> chosen = dialogAction(action);
  if (!fine || !chosen) return Error(kUnreadableAnswer);
  answer.Action = *chosen;
  return answer;
}

Result<selection> choose(const Context& ctx, const std::string& home) {
  auto homes = config::configuredHomes(ctx, home);
  if (!homes) return homes.error();
  auto files = config::discoverConfigs(ctx, *homes, {});
  if (!files) return files.error();
  auto output = ctx.scripts.run(dialogScript(informationText(*homes, files->size())));
  if (!output) return Error(kCannotOpen);
  return readSelection(*output);
}

}  // namespace orvel::dialog
