// The actions the entry dispatches to. Each lives in its own subsystem; this header is the one
// list of what the entry calls and with what.
#pragma once

#include <string>

#include "core/error.h"
#include "files/connector.h"

namespace orvel::entry {

struct Selection {
  std::string Action;  // "connect", "pin", "check", "unpin", "restore" or "cancel"
  std::string Token;
  std::string Project;
};

// The configuration dialog for the given absolute home.
Result<Selection> choose(const std::string& home);

// Pin, check or unpin; gives the message to show.
Result<std::string> runPinned(const std::string& action, const std::string& token,
                              const std::string& project, const std::string& home);

// The single-configuration connect: key verification, catalog and install.
Status connect(const Connector& c, const std::string& token);

// Undoes the single-configuration connect.
Status restore(const Connector& c);

// One cycle of the background monitor.
Status watch(const Connector& c);

// A message box; failures are ignored.
void show(const std::string& text);

}  // namespace orvel::entry
