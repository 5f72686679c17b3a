// The monitor's status report: a small JSON report posted to the gateway, and its answer.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "gateway/network_client.h"

namespace orvel::gateway {

inline constexpr char kReportPath[] = "/chat-api/connector-status";
inline constexpr std::size_t kReportAnswerCap = 4096;

struct ClientReport {
  std::string instance;            // 32 lower-case hexadecimal digits
  std::string version;             // "1.2.0"
  std::vector<std::string> codes;  // this cycle's status codes
  long long configCount = 0;
  bool logAvailable = false;
};

// The compact JSON body: instance, version, codes (sorted in byte order; [] when none),
// configCount, logAvailable, in that order.
std::string encodeReport(const ClientReport& report);

// Posts the report; succeeds only when the gateway answers 200 with "accepted": true. The token
// is sent as it is (the monitor read it from the protected pin token file).
Status sendReport(const std::string& token, const NetworkClient& client, const ClientReport& report);

}  // namespace orvel::gateway
