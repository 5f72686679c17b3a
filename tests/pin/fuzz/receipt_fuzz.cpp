// libFuzzer target over the pin receipt reader: the fuzz input is "pin-receipt.toml".
// Properties: nothing crashes or hangs; a receipt that does not read gives "固化恢复记录损坏，已停止";
// one that reads can be written, and what is written reads back to an equal receipt (homes,
// projects, paths, `Original` byte for byte, `Existed`, and every change with its key path and its
// `Before` and `After` equal as configuration values, an absent one still absent), and writes to
// the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/value.h"
#include "context/codex_home.h"
#include "pin/receipt.h"
#include "support/doubles.h"
#include "support/input_disk.h"

namespace {

constexpr char kDamagedText[] = "固化恢复记录损坏，已停止";

using namespace orvel;

void check(bool condition) {
  if (!condition) std::abort();
}

Result<pin::PinReceipt> readFrom(std::string_view text) {
  test::InputDisk disk(text);
  test::TestContext t(disk);
  return pin::readPin(t.ctx, CodexHome::forHome("/home/fuzz/.codex"));
}

bool sameValue(const config::Value& a, const config::Value& b) {
  return a.absent() == b.absent() && (a.absent() || config::equalValue(a, b));
}

bool sameReceipt(const pin::PinReceipt& a, const pin::PinReceipt& b) {
  if (a.Homes != b.Homes || a.Projects != b.Projects || a.Files.size() != b.Files.size()) return false;
  for (std::size_t i = 0; i < a.Files.size(); ++i) {
    const pin::PinnedFile& f = a.Files[i];
    const pin::PinnedFile& g = b.Files[i];
    if (f.Path != g.Path || f.Original != g.Original || f.Existed != g.Existed) return false;
    if (f.Changes.size() != g.Changes.size()) return false;
    for (std::size_t k = 0; k < f.Changes.size(); ++k) {
      const config::Change& c = f.Changes[k];
      const config::Change& d = g.Changes[k];
      if (c.Path != d.Path || c.Existed != d.Existed || !sameValue(c.Before, d.Before) || !sameValue(c.After, d.After)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto read = readFrom(input);
  if (!read) {
    check(read.error().message() == kDamagedText);
    return 0;
  }
  const auto written = pin::writePinText(*read);
  check(written.ok());
  const auto back = readFrom(*written);
  check(back.ok() && sameReceipt(*read, *back));
  const auto again = pin::writePinText(*back);
  check(again.ok() && *again == *written);
  return 0;
}
