/*
 * Builds the status text by hand and writes it in one atomic step. Strings go through json::quote,
 * the time through rfc3339; line breaks and indentation sit in the literals, so a new field must
 * bring its own.
 */
#include "monitor/status_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/json.h"
#include "files/safe_files.h"

namespace orvel::monitor {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 1 March of year 0, so that a leap day is the last day of its year. Day 0 becomes
  // 719468: era 4, year 369 of it, day 306, month index 10 from March, which gives 1 January 1970.
  days += 719468;
  // Division truncates toward zero; taking off 146096 first rounds negative days down, which keeps
  // `doe` within 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

std::string rfc3339(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // -1 second divides into day 0, rest -1; the correction makes it day -1, rest 86399:
  // 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return buf;
}

std::string encodeMonitorStatus(const monitorStatus& status) {
  const gateway::clientReport& r = status.Report;
  // Sorted in a copy, so the same set of codes gives the same text whatever order the report has.
  std::vector<std::string> codes = r.codes;
  std::sort(codes.begin(), codes.end());

  std::string out = "{\n  \"checkedAt\": ";
  json::quote(rfc3339(status.CheckedAt), out);
  out += ",\n  \"lastUploadedAt\": " + std::to_string(status.LastUploadedAt);
  out += ",\n  \"report\": {\n    \"instance\": ";
  json::quote(r.instance, out);
  out += ",\n    \"version\": ";
  json::quote(r.version, out);
  out += ",\n    \"codes\": ";
  if (codes.empty()) {
    out += "[]";
  } else {
    out += '[';
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // The comma precedes each code but the first, so none trails before the bracket.
      out += i == 0 ? "\n      " : ",\n      ";
      json::quote(codes[i], out);
    }
    out += "\n    ]";
  }
  out += ",\n    \"configCount\": " + std::to_string(r.configCount);
  out += ",\n    \"logAvailable\": ";
  out += r.logAvailable ? "true" : "false";
  out += "\n  },\n  \"uploaded\": ";
  out += status.Uploaded ? "true" : "false";
  out += "\n}\n";
  return out;
}

Status writeMonitorStatus(const std::string& path, const monitorStatus& status, platform::Disk& disk,
                          platform::Random& random) {
  return files::atomicWrite(path, encodeMonitorStatus(status), files::kDataMode, disk, random);
}

}  // namespace orvel::monitor
