#include "entry/command.h"

#include <string_view>

#include "entry/messages.h"

namespace orvel::entry {
namespace {

// The options that name an action of the command line.
std::optional<Action> optionAction(std::string_view option) {
  if (option == "--install-stdin") return Action::connect;
  if (option == "--restore") return Action::restore;
  if (option == "--pin-stdin") return Action::pin;
  if (option == "--check") return Action::check;
  if (option == "--unpin") return Action::unpin;
  return std::nullopt;
}

}  // namespace

Result<Command> parseCommand(const std::vector<std::string>& args) {
  Command command;
  // The commands that Codex and Task Scheduler run stand alone and never look at the home.
  if (args.size() == 1) {
    if (args[0] == "--auth") command.kind = Command::Kind::auth;
    if (args[0] == "--pin-auth") command.kind = Command::Kind::pinAuth;
    if (args[0] == "--watch") command.kind = Command::Kind::watch;
    if (command.kind != Command::Kind::dialog) return command;
  }

  std::size_t first = 0;
  if (args.size() >= 2 && args[0] == "--home") {
    command.home = args[1];
    first = 2;
  }
  if (first == args.size()) return command;

  const std::string& option = args[first];
  if (option == "--version") {
    command.kind = Command::Kind::version;
  } else if (option == "--licenses") {
    command.kind = Command::Kind::licenses;
  } else if (auto action = optionAction(option)) {
    command.kind = Command::Kind::action;
    command.action = *action;
  } else {
    return Error(kUnsupported);
  }
  return command;
}

}  // namespace orvel::entry
