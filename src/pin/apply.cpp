#include "pin/apply.h"

#include "config/codex.h"
#include "connect/messages.h"
#include "core/token.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "pin/check.h"
#include "pin/leftovers.h"
#include "pin/messages.h"
#include "pin/plan.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace orvel::pin {

namespace {

// Whether the file now differs from what planning read: any read failure but absence counts.
bool changedSincePlanning(platform::Disk& disk, const std::string& path, const std::string& planned) {
  auto now = disk.readFile(path);
  if (!now) return !now.error().notFound() || !planned.empty();
  return *now != planned;
}

}  // namespace

Result<PinOutcome> pin(const Context& ctx, const CodexHome& c, const std::vector<std::string>& homes,
                       const std::string& token, const std::vector<std::string>& projects,
                       const std::string& executable) {
  auto held = files::lock(c, ctx.disk);
  if (!held) return held.error();
  return pinHeld(ctx, c, homes, token, projects, executable);
}

Result<PinOutcome> pinHeld(const Context& ctx, const CodexHome& c, const std::vector<std::string>& homes,
                           const std::string& token, const std::vector<std::string>& projects,
                           const std::string& executable) {
  platform::Disk& disk = ctx.disk;
  auto plan = preparePin(ctx, c, homes, projects);
  if (!plan) return plan.error();
  std::vector<std::string> planned;
  for (const PinnedFile& f : plan->nextReceipt.Files) planned.push_back(f.Path);
  (void)removeTempLeftovers(ctx, c, planned);
  if (!validToken(token)) return Error(kNoValidToken);
  auto self = disk.readFile(executable);
  if (!self) return self.error();
  auto sealed = platform::seal(token);
  if (!sealed) return Error(connect::kCannotProtect);

  const std::string program = codex::pinProgram(c.stateDir);
  if (auto installed = disk.readFile(program); !installed || *installed != *self) {
    if (Status s = files::atomicWrite(program, *self, files::kProgramMode, disk, ctx.random); !s) return s.error();
  }

  auto receiptText = writePinText(plan->nextReceipt);
  if (receiptText && receiptText->size() > kMaxReceiptBytes) return Error(kReceiptTooLarge);
  if (!receiptText) return receiptText.error();
  if (Status s = files::atomicWrite(c.state(codex::kPinReceiptFile), *receiptText, files::kDataMode, disk, ctx.random);
      !s) {
    return s.error();
  }
  if (Status s = files::atomicWrite(c.state(codex::kPinTokenFile), *sealed, files::kDataMode, disk, ctx.random); !s) {
    return s.error();
  }

  PinOutcome outcome{plan->planned.size(), plan->gone};
  for (const PinnedFile& f : plan->nextReceipt.Files) {
    if (!plan->planned.contains(f.Path)) continue;  // its folder is gone: nothing made again
    if (changedSincePlanning(disk, f.Path, plan->current[f.Path])) return Error(kChangedDuringPin + f.Path);
    if (Status s = files::safePath(f.Path, disk); !s) return s.error();
    if (Status s = disk.createDirectories(paths::parent(f.Path)); !s) return s.error();
    // The cause stays out of the message: what matters is which file and what to do next.
    if (Status s = files::atomicWrite(f.Path, plan->planned[f.Path], files::kDataMode, disk, ctx.random); !s) {
      return Error(kPinIncomplete + f.Path);
    }
  }
  if (Status s = checkPin(ctx, c); !s) return s.error();
  return outcome;
}

}  // namespace orvel::pin
