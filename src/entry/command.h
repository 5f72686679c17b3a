// The command line, read once into the command it asks for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/action.h"
#include "core/error.h"

namespace orvel::entry {

struct Command {
  enum class Kind {
    auth,      // --auth: Codex asks for the connect's token
    pinAuth,   // --pin-auth: Codex asks for the pin's token
    watch,     // --watch: one monitor cycle, started by Task Scheduler
    version,   // --version
    licenses,  // --licenses
    dialog,    // no option: the configuration dialog chooses the action
    action,    // --install-stdin, --restore, --pin-stdin, --check or --unpin
  };
  Kind kind = Kind::dialog;
  // The DIR of a leading "--home DIR"; none for the default home.
  std::optional<std::string> home;
  // For Kind::action: connect, restore, pin, check or unpin.
  Action action = Action::cancel;
};

// args: the arguments after the program name. --auth, --pin-auth and --watch stand alone; every
// other option may follow "--home DIR", and what comes after the option is not read. Anything else
// is the error "Unsupported option".
Result<Command> parseCommand(const std::vector<std::string>& args);

}  // namespace orvel::entry
