#include "entry/entry.h"

#include <string_view>

#include "config/codex.h"
#include "core/token.h"
#include "core/utf.h"
#include "core/build_config.h"
#include "entry/actions.h"
#include "entry/auth.h"
#include "entry/licenses.h"
#include "entry/messages.h"
#include "entry/system_context.h"
#include "files/connector.h"
#include "platform/paths.h"
#include "platform/platform.h"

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

Result<std::string> resolveHome(const Context& ctx, const std::vector<std::string>& args, std::size_t& first) {
  std::string home;
  if (auto env = ctx.env.get("CODEX_HOME"); env && !env->empty()) {
    home = *env;
  } else {
    auto profile = ctx.env.userHome();
    if (!profile) return profile.error();
    home = paths::join(*profile, ".codex");
  }
  first = 0;
  if (args.size() >= 2 && args[0] == "--home") {
    home = args[1];
    first = 2;
  }
  return paths::makeAbsolute(home);
}

void line(void (*write)(std::string_view), const std::string& text) { write(text + "\n"); }

// The runs that Codex and Task Scheduler start: they never print anything but the token.
bool silentRun(const std::vector<std::string>& args) {
  return args.size() == 1 && (args[0] == "--auth" || args[0] == "--pin-auth" || args[0] == "--watch");
}

int dispatch(const Context& ctx, const std::vector<std::string>& args) {
  // The commands that Codex and Task Scheduler run stand alone and never look at the home.
  if (args.size() == 1) {
    if (args[0] == "--auth") return authenticate(ctx, codex::kTokenFile);
    if (args[0] == "--pin-auth") return authenticate(ctx, codex::kPinTokenFile);
    if (args[0] == "--watch") {
      auto exe = ctx.env.executablePath();
      if (!exe) return kExitFailed;
      const std::string home = paths::parent(paths::parent(*exe));
      return watch(ctx, Connector::forHome(home)) ? kExitOk : kExitFailed;
    }
  }

  std::size_t first = 0;
  auto home = resolveHome(ctx, args, first);
  if (!home) return kExitFailed;
  const Connector connector = Connector::forHome(*home);
  const auto show = [&ctx](const std::string& text) { ctx.notifier.show(text); };

  const bool dialog = first == args.size();
  Selection request;
  if (dialog) {
    auto chosen = choose(ctx, connector.home);
    if (!chosen) {
      show(kNotCompleted + chosen.error().message());
      return kExitFailed;
    }
    request = std::move(*chosen);
  } else {
    const std::string& option = args[first];
    if (option == "--check") {
      request.Action = "check";
    } else if (option == "--unpin") {
      request.Action = "unpin";
    } else if (option == "--restore") {
      request.Action = "restore";
    } else if (option == "--version") {
      platform::writeStdout(std::string(build::kVersion) + "\n");
      return kExitOk;
    } else if (option == "--licenses") {
      platform::writeStdout(licenseNotice());
      return kExitOk;
    } else if (option == "--pin-stdin" || option == "--install-stdin") {
      request.Action = option == "--pin-stdin" ? "pin" : "connect";
      auto input = platform::readStdin(kStdinLimit);
      if (!input) {
        show(kNotCompleted + input.error().message());
        return kExitFailed;
      }
      request.Token = trimSpace(*input);
    } else {
      platform::writeStderr(kUnsupported);
      return kExitUnsupported;
    }
  }

  if (request.Action == "cancel") return kExitOk;

  if (request.Action == "pin" || request.Action == "check" || request.Action == "unpin") {
    auto result = runPinned(ctx, request.Action, request.Token, request.Project, connector.home);
    const std::string text = result ? *result : kNotAllCompleted + result.error().message();
    if (dialog) {
      show(text);
    } else {
      line(platform::writeStdout, text);
    }
    return result ? kExitOk : kExitFailed;
  }

  const bool restoring = request.Action == "restore";
  Status done = restoring ? restore(ctx, connector) : connect(ctx, connector, request.Token);
  if (dialog) {
    show(done ? (restoring ? kRestored : kConnected) : kNotCompleted + done.error().message());
  } else if (done) {
    line(platform::writeStdout, restoring ? kRestored : kConnected);
  } else {
    line(platform::writeStderr, kNotCompleted + done.error().message());
  }
  return done ? kExitOk : kExitFailed;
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
