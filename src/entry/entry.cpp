#include "entry/entry.h"

#include <optional>
#include <string_view>

#include "config/codex.h"
#include "connect/connect.h"
#include "context/codex_home.h"
#include "core/build_config.h"
#include "core/token.h"
#include "core/utf.h"
#include "dialog/choose.h"
#include "entry/auth.h"
#include "entry/command.h"
#include "entry/licenses.h"
#include "entry/messages.h"
#include "entry/system_context.h"
#include "monitor/watch.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "workflow/connect_home.h"
#include "workflow/run_pinned.h"

namespace orvel::entry {
namespace {

// Standard input holds at most a token and one byte more; the rest is left unread.
constexpr std::size_t kStdinLimit = kTokenMaxBytes + 1;

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes leading and trailing white space (ASCII and Unicode), as a user pasting a token expects.
std::string trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t i = begin;
    if (!isSpace(utf8::next(s, i))) break;
    begin = i;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const char32_t cp = utf8::next(s, i);
    if (!isSpace(cp)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

// The given home, else CODEX_HOME, else .codex in the user's profile folder. The default is
// worked out even when a home is given, and a failure to find it stops the run either way.
Result<std::string> resolveHome(const Context& ctx, const std::optional<std::string>& given) {
  std::string home;
  if (auto env = ctx.env.get("CODEX_HOME"); env && !env->empty()) {
    home = *env;
  } else {
    auto profile = ctx.env.userHome();
    if (!profile) return profile.error();
    home = paths::join(*profile, ".codex");
  }
  return paths::makeAbsolute(given ? *given : home);
}

void line(void (*write)(std::string_view), const std::string& text) { write(text + "\n"); }

// The runs that Codex and Task Scheduler start: they never print anything but the token.
bool silentRun(const std::vector<std::string>& args) {
  return args.size() == 1 && (args[0] == "--auth" || args[0] == "--pin-auth" || args[0] == "--watch");
}

// Where a run's message goes: a message box after the dialog, else standard output (standard error
// for a failed connect or restore).
enum class Shown { inMessageBox, onConsole };

// One action on the home, to its message and exit code.
int perform(const Context& ctx, const CodexHome& codexHome, const dialog::Selection& request, Shown shown) {
  const bool inBox = shown == Shown::inMessageBox;
  const auto show = [&ctx](const std::string& text) { ctx.notifier.show(text); };
  switch (request.Action) {
    case Action::cancel:
      return kExitOk;
    case Action::pin:
    case Action::check:
    case Action::unpin: {
      auto result = workflow::runPinned(ctx, request.Action, request.Token, request.Project, codexHome.home);
      const std::string text = result ? *result : kNotAllCompleted + result.error().message();
      if (inBox) {
        show(text);
      } else {
        line(platform::writeStdout, text);
      }
      return result ? kExitOk : kExitFailed;
    }
    case Action::connect:
    case Action::restore:
      break;
  }
  const bool restoring = request.Action == Action::restore;
  Status done = restoring ? connect::restore(ctx, codexHome) : workflow::connectHome(ctx, codexHome, request.Token);
  if (inBox) {
    show(done ? (restoring ? kRestored : kConnected) : kNotCompleted + done.error().message());
  } else if (done) {
    line(platform::writeStdout, restoring ? kRestored : kConnected);
  } else {
    line(platform::writeStderr, kNotCompleted + done.error().message());
  }
  return done ? kExitOk : kExitFailed;
}

// The runs of Codex and Task Scheduler: they stand alone and never look at the home.
std::optional<int> runAlone(const Context& ctx, Command::Kind kind) {
  switch (kind) {
    case Command::Kind::auth:
      return authenticate(ctx, codex::kTokenFile);
    case Command::Kind::pinAuth:
      return authenticate(ctx, codex::kPinTokenFile);
    case Command::Kind::watch: {
      auto exe = ctx.env.executablePath();
      if (!exe) return kExitFailed;
      const std::string home = paths::parent(paths::parent(*exe));
      return monitor::watch(ctx, CodexHome::forHome(home)) ? kExitOk : kExitFailed;
    }
    default:
      return std::nullopt;
  }
}

int runOnHome(const Context& ctx, const Command& command, const CodexHome& codexHome) {
  switch (command.kind) {
    case Command::Kind::version:
      platform::writeStdout(std::string(build::kVersion) + "\n");
      return kExitOk;
    case Command::Kind::licenses:
      platform::writeStdout(licenseNotice());
      return kExitOk;
    case Command::Kind::dialog: {
      auto chosen = dialog::choose(ctx, codexHome.home);
      if (!chosen) {
        ctx.notifier.show(kNotCompleted + chosen.error().message());
        return kExitFailed;
      }
      return perform(ctx, codexHome, *chosen, Shown::inMessageBox);
    }
    default:
      break;
  }
  dialog::Selection request{command.action, "", ""};
  // The connect and the pin of the command line read the token from standard input.
  if (command.action == Action::connect || command.action == Action::pin) {
    auto input = platform::readStdin(kStdinLimit);
    if (!input) {
      ctx.notifier.show(kNotCompleted + input.error().message());
      return kExitFailed;
    }
    request.Token = trimSpace(*input);
  }
  return perform(ctx, codexHome, request, Shown::onConsole);
}

int dispatch(const Context& ctx, const std::vector<std::string>& args) {
  auto command = parseCommand(args);
  if (command) {
    if (auto code = runAlone(ctx, command->kind)) return *code;
  }
  // Every other run finds its home first; one that cannot ends silently, whatever the option.
  auto home = resolveHome(ctx, command ? command->home : std::nullopt);
  if (!home) return kExitFailed;
  if (!command) {
    line(platform::writeStderr, command.error().message());
    return kExitUnsupported;
  }
  return runOnHome(ctx, *command, CodexHome::forHome(*home));
}

}  // namespace

int run(const Context& ctx, const std::vector<std::string>& args) {
  // The last resort: whatever escapes an action (memory exhausted, a library) ends the run as a
  // failure. The runs of Codex and Task Scheduler stay silent; every other one says so.
  try {
    return dispatch(ctx, args);
  } catch (...) {
  }
  if (silentRun(args)) return kExitFailed;
  try {
    const std::string text = std::string(kNotCompleted) + kUnexpected;
    const bool dialog = args.empty() || (args.size() == 2 && args[0] == "--home");
    if (dialog) {
      ctx.notifier.show(text);
    } else {
      platform::writeStderr(text + "\n");
    }
  } catch (...) {
  }
  return kExitFailed;
}

int run(const std::vector<std::string>& args) { return run(systemContext(), args); }

}  // namespace orvel::entry
