// The pin receipt, "pin-receipt.toml": the homes and projects a pin covers and, for every file it
// wrote, the file's text from before the first pin and every edit made to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/change.h"
#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::pin {

inline constexpr std::size_t kMaxReceiptBytes = 16777216;  // 16 MiB; exactly this much is accepted

struct PinnedFile {
  std::string Path;                    // absolute
  std::string Original;                // the bytes before the first pin, a byte-order mark included
  std::vector<config::Change> Changes;  // in the order recorded
  bool Existed = false;                // whether the file existed before the first pin
  // The SHA-256 digests (lower-case hex) of the texts a pin wrote, or was about to write, into the
  // file: what tells the program's own text from the user's. Receipts of earlier versions have none.
  std::vector<std::string> Written;
};

struct PinReceipt {
  std::vector<std::string> Homes;
  std::vector<std::string> Projects;
  std::vector<PinnedFile> Files;
};

// The receipt as TOML text (the writer's own failure is returned unchanged).
Result<std::string> writePinText(const PinReceipt& receipt);

// Reads the text back. Anything that is not a receipt (not TOML, a field of the wrong type, a
// path that is empty or not absolute on this system) gives "固化恢复记录损坏，已停止".
Result<PinReceipt> parsePinText(std::string_view text);

// The receipt in the home's state directory: empty when there is none; a file over 16 MiB or
// one that is not a receipt gives "固化恢复记录损坏，已停止"; other read failures come back
// unchanged.
Result<PinReceipt> readPin(const Context& ctx, const CodexHome& c);

}  // namespace orvel::pin
