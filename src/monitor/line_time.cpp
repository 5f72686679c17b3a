#include "monitor/line_time.h"

#include <chrono>

#include "monitor/patterns.h"

namespace orvel::monitor {

namespace {

constexpr std::int64_t kNanos = 1000000000;

bool digit(char c) { return c >= '0' && c <= '9'; }

// The number of `count` digits at text[at], or -1.
int number(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) return -1;
  int n = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!digit(text[i])) return -1;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

}  // namespace

std::optional<std::int64_t> lineTime(std::string_view line) {
  const auto skipSpace = [](std::string_view& text) {
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  };
  std::string_view t = line;
  skipSpace(t);
  // Colour codes only ever come before the stamp in Codex's lines; a short head is enough.
  std::string head;
  if (!t.empty() && t.front() == '\x1b') {
    head = stripColour(t.substr(0, 128));
    t = head;
    skipSpace(t);
  }

  const int year = number(t, 0, 4), month = number(t, 5, 2), day = number(t, 8, 2);
  const int hour = number(t, 11, 2), minute = number(t, 14, 2), second = number(t, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  if (year < 1970 || year > 2261 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;

  std::size_t at = 19;
  std::int64_t fraction = 0;
  if (at < t.size() && t[at] == '.') {
    ++at;
    std::int64_t scale = kNanos / 10;
    const std::size_t first = at;
    for (; at < t.size() && digit(t[at]); ++at, scale /= 10) fraction += (t[at] - '0') * scale;
    if (at == first) return std::nullopt;
  }
  std::int64_t offset = 0;  // seconds east of UTC
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const int oh = number(t, at + 1, 2), om = number(t, at + 4, 2);
    if (oh < 0 || om < 0 || t[at + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    offset = (t[at] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at < t.size() && !isSpace(static_cast<unsigned char>(t[at]))) return std::nullopt;

  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  if (seconds < 0) return std::nullopt;
  return seconds * kNanos + fraction;
}

}  // namespace orvel::monitor
