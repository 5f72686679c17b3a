#include "workflow/connect_home.h"

#include "connect/connect.h"
#include "gateway/catalog.h"
#include "gateway/network_client.h"
#include "gateway/verify_key.h"

namespace orvel::workflow {

Status connectHome(const Context& ctx, const CodexHome& c, const std::string& token) {
  // Each exchange gets a client of its own.
  if (Status s = gateway::verifyKey(token, gateway::NetworkClient(ctx.gateway)); !s) return s.error();
  auto exe = ctx.env.executablePath();
  if (!exe) return exe.error();
  if (Status s = gateway::syncCatalog(ctx, c, token, gateway::NetworkClient(ctx.gateway)); !s) return s.error();
  return connect::install(ctx, c, token, *exe);
}

}  // namespace orvel::workflow
