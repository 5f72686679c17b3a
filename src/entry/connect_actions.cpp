// The single-configuration connect from the command line, and its restore.
#include "connect/connect.h"
#include "entry/actions.h"
#include "gateway/catalog.h"
#include "gateway/verify_key.h"

namespace orvel::entry {

Status connect(const Context& ctx, const Connector& c, const std::string& token) {
  // Each exchange gets a client of its own.
  if (Status s = gateway::verifyKey(token, gateway::NetworkClient(ctx.gateway)); !s) return s;
  auto exe = ctx.env.executablePath();
  if (!exe) return exe.error();
  if (Status s = gateway::syncCatalog(ctx, c, token, gateway::NetworkClient(ctx.gateway)); !s) return s;
  return connect::install(ctx, c, token, *exe);
}

Status restore(const Context& ctx, const Connector& c) { return connect::restore(ctx, c); }

}  // namespace orvel::entry
