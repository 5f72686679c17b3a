// The actions the entry dispatches to, handed to their subsystems.
#include "entry/actions.h"

#include "dialog/choose.h"
#include "monitor/watch.h"
#include "workflow/run_pinned.h"

namespace orvel::entry {
Result<Selection> choose(const Context& ctx, const std::string& home) {
  auto chosen = dialog::choose(ctx, home);
  if (!chosen) return chosen.error();
  return Selection{chosen->Action, chosen->Token, chosen->Project};
}

Result<std::string> runPinned(const Context& ctx, Action action, const std::string& token,
                              const std::string& project, const std::string& home) {
  return workflow::runPinned(ctx, action, token, project, home);
}

Status watch(const Context& ctx, const Connector& c) { return monitor::watch(ctx, c); }

}  // namespace orvel::entry
