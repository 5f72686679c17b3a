// The actions the entry dispatches to. Each lives in its own subsystem; this header is the one
// list of what the entry calls and with what.
#pragma once

#include <string>

#include "core/action.h"
#include "core/error.h"
#include "files/connector.h"
#include "files/context.h"

namespace orvel::entry {

struct Selection {
  orvel::Action Action = orvel::Action::cancel;
  std::string Token;
  std::string Project;
};

// The configuration dialog for the given absolute home.
Result<Selection> choose(const Context& ctx, const std::string& home);

// Pin, check or unpin; gives the message to show.
Result<std::string> runPinned(const Context& ctx, Action action, const std::string& token,
                              const std::string& project, const std::string& home);

// The single-configuration connect: key verification, catalog and install.
Status connect(const Context& ctx, const Connector& c, const std::string& token);

// Undoes the single-configuration connect.
Status restore(const Context& ctx, const Connector& c);

// One cycle of the background monitor.
Status watch(const Context& ctx, const Connector& c);

}  // namespace orvel::entry
