// The time a log line was written, as Codex's text log gives it at the start of every line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel::monitor {

// Nanoseconds since 1970-01-01 UTC of the date-time stamp that the line begins with (after colour
// codes and white space): "2026-12-15T15:03:12.115407Z", a space allowed for the "T", any number
// of fraction digits, and "Z" or a numeric offset such as "+08:00". nullopt when the line has no
// such stamp, when the stamp names no offset (its zone is unknown), or when it lies before 1970 or
// after 2261 (beyond the count).
std::optional<std::int64_t> lineTime(std::string_view line);

}  // namespace orvel::monitor
