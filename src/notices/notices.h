// Desktop notices: the result message box and the monitor's tray balloon. Both run a small
// PowerShell script and ignore its outcome: a notice that cannot be shown changes nothing else.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"
#include "script/runner.h"

namespace orvel::notices {

// The message box's caption, the same for every message.
inline constexpr std::string_view kCaption = "Codex 连接 Orvel";
// The balloon's title.
inline constexpr std::string_view kAlertTitle = "Orvel Codex 连接告警";
// A message holding any of these (case-sensitive) gets the warning icon; others the information icon.
inline constexpr std::string_view kWarningTexts[] = {"未全部完成", "不匹配", "最近 30 分钟检测到"};

// The scripts, as run.
std::string showScript(std::string_view message);
std::string localAlertScript(std::string_view message);

// Shows a modal message box with one OK button; returns when the user has closed it.
void show(script::Runner& runner, std::string_view message);

// Shows a warning balloon in the notification area; returns about five seconds later, once the
// icon is gone again.
void localAlert(script::Runner& runner, std::string_view message);

// The notifier of the desktop: show and localAlert through the runner.
class DesktopNotifier final : public Notifier {
 public:
  explicit DesktopNotifier(script::Runner& runner) : runner_(runner) {}
  void show(std::string_view message) override { notices::show(runner_, message); }
  void alert(std::string_view message) override { localAlert(runner_, message); }

 private:
  script::Runner& runner_;
};

}  // namespace orvel::notices
