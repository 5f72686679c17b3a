// The configuration dialog of a double-click: what pinning does, the homes it covers and how many
// files were found, the token and an optional project folder, and the three actions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/context.h"
#include "core/action.h"
#include "core/error.h"

namespace orvel::dialog {

struct Selection {
  orvel::Action Action = orvel::Action::cancel;  // pin, check, unpin or cancel
  std::string Token;    // trimmed; empty for every action but pin
  std::string Project;  // empty unless chosen, and for every action but pin
};

// The text of the information box, lines joined by CR LF, no line break at the end.
std::string informationText(const std::vector<std::string>& homes, std::size_t files);

// The Windows Forms script of the dialog with that text; it prints the answer as compact JSON.
std::string dialogScript(std::string_view information);

// The answer the script printed. Anything but an object whose Action is one of the four actions
// and whose members are strings gives "Windows 配置窗口的返回结果无法识别，未修改".
Result<Selection> readSelection(std::string_view output);

// Lists the homes and counts the files, runs the dialog and gives the user's choice. Changes
// nothing.
Result<Selection> choose(const Context& ctx, const std::string& home);

}  // namespace orvel::dialog
