// The three pinned actions of the dialog and of --pin-stdin, --check and --unpin, from start to
// the one message the user reads.
#pragma once

#include <string>

#include "context/context.h"
#include "core/action.h"
#include "core/error.h"

namespace orvel::workflow {

// `action` is pin, check or unpin (anything else pins); `token` is already trimmed and may
// be empty; `project` may be empty; `home` is the home the caller resolved. State always lives in
// the first configured home (the user's default one). Gives the message to show, or the error
// whose message follows "未全部完成：".
Result<std::string> runPinned(const Context& ctx, Action action, const std::string& token,
                              const std::string& project, const std::string& home);

}  // namespace orvel::workflow
