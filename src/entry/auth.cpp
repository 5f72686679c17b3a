#include "entry/auth.h"

#include "core/token.h"
#include "entry/entry.h"
#include "files/safe_files.h"
#include "platform/disk.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace orvel::entry {

int authenticate(const Context& ctx, const char* tokenFileName) {
  auto exe = ctx.env.executablePath();
  if (!exe) return kExitFailed;
  const std::string path = paths::join(paths::parent(*exe), tokenFileName);
  // Only a regular file of our own is read: not a link, a folder or a device.
  if (!files::plainFile(path, ctx.disk)) return kExitFailed;
  // A protected token is a little larger than the token; anything far past that is not ours.
  auto file = ctx.disk.readFile(path, 64 * 1024);
  if (!file) return kExitFailed;
  auto token = platform::unseal(*file);
  if (!token || !validToken(*token)) return kExitFailed;
  platform::writeStdout(*token);
  return kExitOk;
}

}  // namespace orvel::entry
