// libFuzzer target over the monitor's readers of untrusted text: log lines and the state file.
// Properties: nothing crashes or hangs; the three log pattern matchers agree with PCRE2 on every
// input; a state text that decodes writes back to a text that decodes to the same state (a fixed
// point after one round).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "monitor/classify.h"
#include "monitor/patterns.h"
#include "monitor/state.h"

namespace {

using namespace orvel::monitor;

struct Pcre {
  explicit Pcre(const char* pattern) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &err, &offset, nullptr);
    if (code == nullptr) std::abort();
    data = pcre2_match_data_create_from_pattern(code, nullptr);
  }
  bool matches(std::string_view text) const {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) std::abort();
    return rc >= 0;
  }
  std::string removeAll(std::string_view text) const {
    std::string out(text.size() + 1, '\0');
    PCRE2_SIZE size = out.size();
    const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL, data, nullptr, reinterpret_cast<PCRE2_SPTR>(""), 0,
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
    if (rc < 0) std::abort();
    out.resize(size);
    return out;
  }
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const Pcre colour(kColourPattern), level(kLevelPattern), rate(kRatePattern);
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);

  if (stripColour(input) != colour.removeAll(input)) std::abort();
  if (levelPrefix(input) != level.matches(input)) std::abort();
  if (rateLimit(input) != rate.matches(input)) std::abort();

  const std::string code = startupError(input, "gw.example");
  if (!code.empty() && code != "rate_limited" && code != "auth_401" && code != "official_401" &&
      code != "network_error") {
    std::abort();
  }

  auto state = decodeMonitorState(input);
  if (state) {
    const std::string once = encodeMonitorState(*state);
    auto again = decodeMonitorState(once);
    if (!again || encodeMonitorState(*again) != once) std::abort();
  }
  return 0;
}
