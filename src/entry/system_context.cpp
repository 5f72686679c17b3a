#include "entry/system_context.h"

#include "gateway/network_client.h"
#include "notices/notices.h"
#include "platform/system.h"

namespace orvel::entry {

const Context& systemContext() {
  static notices::DesktopNotifier notifier(script::powershellRunner());
  static const Context ctx{platform::systemDisk(),        platform::systemClock(),
                           platform::systemRandom(),      platform::systemEnvironment(),
                           script::powershellRunner(),    notifier,
                           gateway::buildGateway()};
  return ctx;
}

}  // namespace orvel::entry
