// One monitor cycle, run every minute by the scheduled task and once by the pin and check
// actions: the pin check, the homes, the logs and the credential turned into status codes, a
// balloon when they change, the hourly catalog refresh, the report, and the two monitor files.
#pragma once

#include <cstdint>
#include <string>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::monitor {

inline constexpr std::int64_t kEventWindow = 1800;     // a log event counts this many seconds
inline constexpr std::int64_t kCatalogInterval = 3600;  // between catalog refresh attempts
inline constexpr std::int64_t kReportInterval = 300;    // between reports of unchanged codes

// Runs one cycle under the operation lock. The error speaks only of the lock, the state file, the
// random source, the pinned token, the report and the writing of the two monitor files.
Status watch(const Context& ctx, const CodexHome& c);

// The alert text of a startup failure found less than 30 minutes before `now` (a time found later
// than `now` counts as now), or "". Reads the state file without the lock and writes nothing.
std::string recentStartupWarning(const Context& ctx, const CodexHome& c, std::int64_t now);

}  // namespace orvel::monitor
