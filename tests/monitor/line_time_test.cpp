// The time at the start of a log line, as Codex writes it and as it may be damaged.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "monitor/line_time.h"

namespace orvel::monitor {
namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t k20261215T150348 = 1797347028;  // 2026-12-15T15:03:48Z

TEST(LineTime, StampsThatCountAndThoseThatDoNot) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"Codex's own line", "2026-12-15T15:03:48.975567Z ERROR codex_core::client: unexpected status 401",
       k20261215T150348 * kSecond + 975567000},
      {"two spaces before WARN", "2026-12-15T15:03:48Z  WARN codex_core::codex: x", k20261215T150348 * kSecond},
      {"nanoseconds", "2026-12-15T15:03:48.000000001Z x", k20261215T150348 * kSecond + 1},
      {"more digits than nanoseconds", "2026-12-15T15:03:48.1234567891Z x", k20261215T150348 * kSecond + 123456789},
      {"space for T, lower-case z", "2026-12-15 15:03:48z x", k20261215T150348 * kSecond},
      {"offset east", "2026-12-15T23:03:48+08:00 ERROR x", k20261215T150348 * kSecond},
      {"offset west", "2026-12-15T10:03:48-05:00 ERROR x", k20261215T150348 * kSecond},
      {"colour codes and indentation", "  \x1b[2m2026-12-15T15:03:48.5Z\x1b[0m \x1b[31mERROR\x1b[0m x",
       k20261215T150348 * kSecond + kSecond / 2},
      {"stamp alone", "2026-12-15T15:03:48Z", k20261215T150348 * kSecond},
      {"leap day", "2024-02-29T00:00:00Z x", 1709164800 * kSecond},
      {"no zone: unknown", "2026-12-15T15:03:48.975567 ERROR x", std::nullopt},
      {"no stamp", "ERROR unexpected status 401", std::nullopt},
      {"JSON line", R"({"timestamp":"2026-12-15T15:03:48Z","level":"ERROR"})", std::nullopt},
      {"date only", "2026-12-15 ERROR x", std::nullopt},
      {"no such day", "2026-02-30T15:03:48Z x", std::nullopt},
      {"hour 24", "2026-12-15T24:00:00Z x", std::nullopt},
      {"empty fraction", "2026-12-15T15:03:48.Z x", std::nullopt},
      {"text right after the zone", "2026-12-15T15:03:48Zx", std::nullopt},
      {"bad offset", "2026-12-15T15:03:48+8:00 x", std::nullopt},
      {"before 1970", "1969-12-31T23:59:59Z x", std::nullopt},
      {"beyond the count", "2262-06-01T00:00:00Z x", std::nullopt},
      {"cut short", "2026-12-15T15:0", std::nullopt},
      {"invalid UTF-8 and NUL", std::string("2026-12-15T15:03:48\xff\0Z", 22), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lineTime(c.line), c.want) << c.name;
}

}  // namespace
}  // namespace orvel::monitor
