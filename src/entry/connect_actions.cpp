// The single-configuration connect from the command line, and its restore.
#include "connect/connect.h"
#include "entry/actions.h"
#include "gateway/catalog.h"
#include "gateway/verify_key.h"
#include "platform/platform.h"

namespace orvel::entry {

Status connect(const Connector& c, const std::string& token) {
  // Each exchange gets a client of its own.
  if (Status s = gateway::verifyKey(token, gateway::networkClient()); !s) return s;
  auto exe = platform::executablePath();
  if (!exe) return exe.error();
  if (Status s = gateway::syncCatalog(c, token, gateway::networkClient()); !s) return s;
  return connect::install(c, token, *exe);
}

Status restore(const Connector& c) { return connect::restore(c); }

}  // namespace orvel::entry
