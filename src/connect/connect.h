// The single-configuration connect of one Codex home, and its exact undo.
#pragma once

#include <string>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::connect {

// Points the home's config.toml at the gateway, keeping what is needed to undo it: the program
// copy, the protected token, the file's bytes before and after, and the receipt. Called with a
// token that key verification has accepted. Takes the operation lock.
Status install(const Context& ctx, const CodexHome& c, const std::string& token, const std::string& executable);

// Undoes install: the exact earlier bytes when nothing else touched config.toml since, otherwise
// the document with only the connect's own values put back. Refuses to overwrite values another
// program changed. Removes the receipt and the token. Takes the operation lock.
Status restore(const Context& ctx, const CodexHome& c);

}  // namespace orvel::connect
