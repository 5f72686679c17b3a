// The context of a real run: the system's disk, clock, random source and environment, PowerShell,
// the desktop notices and the gateway the program was built for.
#pragma once

#include "context/context.h"

namespace orvel::entry {

const Context& systemContext();

}  // namespace orvel::entry
