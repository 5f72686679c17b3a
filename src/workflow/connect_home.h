// The single-configuration connect of --install-stdin, from the token to the connected home; its
// undo, --restore, is connect::restore itself.
#pragma once

#include <string>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::workflow {

// Key verification, the model catalog, then the install into the home's config.toml.
Status connectHome(const Context& ctx, const CodexHome& c, const std::string& token);

}  // namespace orvel::workflow
