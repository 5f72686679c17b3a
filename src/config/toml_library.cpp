// The one translation unit that calls toml++'s parser. Parsing runs without exceptions; anything
// the library still throws (memory exhaustion) stops here.
#include "config/toml_types.h"

#include <exception>
#include <string>
#include <utility>

#include "config/depth_scan.h"
#include "config/toml_text.h"

namespace orvel::config {

Result<Table> parseToml(std::string_view text) {
  // The library skips a byte-order mark by itself; callers have already removed the one that is
  // allowed, so a second one is an error, as any other stray U+FEFF would be.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return Error("byte-order mark inside the document");
  switch (scanDepth(text, kMaxDepth)) {
    case DepthScan::tooDeep:
      return Error("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    case DepthScan::unsure:
      return Error("not a TOML document");
    case DepthScan::fine:
      break;
  }
  try {
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) return Error(std::string(parsed.error().description()));
    return Table(std::move(parsed).table());
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("the TOML parser failed");
  }
}

}  // namespace orvel::config
