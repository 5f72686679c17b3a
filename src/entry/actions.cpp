// Actions whose subsystems are not part of this build yet fail clearly.
#include "entry/actions.h"

namespace orvel::entry {
namespace {
Error notAvailable() { return Error("此版本尚未提供该功能，未修改"); }
}  // namespace

Result<Selection> choose(const Context&, const std::string&) { return notAvailable(); }

Result<std::string> runPinned(const Context&, const std::string&, const std::string&, const std::string&,
                              const std::string&) {
  return notAvailable();
}

Status watch(const Context&, const Connector&) { return notAvailable(); }

}  // namespace orvel::entry
