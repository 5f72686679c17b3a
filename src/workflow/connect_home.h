// The single-configuration connect of --install-stdin, from the token to the connected home; its
// undo, --restore, is connect::restore itself.
#pragma once

#include <string>

#include "core/error.h"
#include "files/connector.h"
#include "files/context.h"

namespace orvel::workflow {

// Key verification, the model catalog, then the install into the home's config.toml.
Status connectHome(const Context& ctx, const Connector& c, const std::string& token);

}  // namespace orvel::workflow
