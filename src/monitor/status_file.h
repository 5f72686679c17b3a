// The summary of the latest watch cycle, "monitor-status.json", for people and for support: one
// JSON object indented by two spaces per level, keys in sorted order.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "gateway/report.h"
#include "platform/disk.h"
#include "platform/system.h"

namespace orvel::monitor {

// What one cycle leaves for people to read.
struct monitorStatus {
  std::int64_t CheckedAt = 0;       // the cycle's time, seconds since 1970-01-01 UTC ("checkedAt")
  std::int64_t LastUploadedAt = 0;  // the state's SentAt ("lastUploadedAt")
  gateway::clientReport Report;     // this cycle's report ("report")
  bool Uploaded = false;            // the cycle ended without error ("uploaded")
};

// Seconds since 1970-01-01 UTC as RFC 3339 to the second with a trailing Z.
std::string rfc3339(std::int64_t seconds);

// The file's text: "checkedAt", "lastUploadedAt", "report" (instance, version, codes sorted,
// configCount, logAvailable) and "uploaded", indented by two spaces, ending with a line feed.
std::string encodeMonitorStatus(const monitorStatus& status);

// Writes the status file whole and atomically, owner-only (0600).
Status writeMonitorStatus(const std::string& path, const monitorStatus& status, platform::Disk& disk,
                          platform::Random& random);

}  // namespace orvel::monitor
