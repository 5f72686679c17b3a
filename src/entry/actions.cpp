// Actions whose subsystems are not part of this build yet fail clearly.
#include "entry/actions.h"

#include "notices/notices.h"
#include "platform/platform.h"

namespace orvel::entry {
namespace {
Error notAvailable() { return Error("此版本尚未提供该功能，未修改"); }
}  // namespace

Result<Selection> choose(const std::string&) { return notAvailable(); }

Result<std::string> runPinned(const std::string&, const std::string&, const std::string&,
                              const std::string&) {
  return notAvailable();
}

Status watch(const Connector&) { return notAvailable(); }

void show(const std::string& text) { notices::show(text); }

}  // namespace orvel::entry
