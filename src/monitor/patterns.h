// The three log patterns, each as a hand-written matcher that runs in one pass over the line with
// a fixed amount of stack, whatever the line holds (NUL bytes, invalid UTF-8, megabytes without a
// break). Each is equivalent to the regular expression quoted above it, as PCRE2 reads it without
// UTF mode: \d is [0-9], \s is [ \t\n\v\f\r], \w is [A-Za-z0-9_], (?i) folds ASCII letters only.
// The tests compare every matcher with PCRE2 on the same texts.
#pragma once

#include <string>
#include <string_view>

namespace orvel::monitor {

// The texts of the patterns, for the comparison with a regular-expression engine.
inline constexpr char kColourPattern[] = "\\x1b\\[[0-9;]*m";
inline constexpr char kLevelPattern[] = "(?i)^(?:\\d{4}-\\d{2}-\\d{2}[T ][^ \\t]*\\s+)?(?:ERROR|WARN)\\b";
inline constexpr char kRatePattern[] =
    "(?i)(?:unexpected status\\s+429\\b|last status:\\s*429\\b|\\b429 too many requests\\b)";

// `\x1b\[[0-9;]*m` replaced by nothing wherever it occurs (left to right, no overlaps).
std::string stripColour(std::string_view text);

// `(?i)^(?:\d{4}-\d{2}-\d{2}[T ][^ \t]*\s+)?(?:ERROR|WARN)\b`: an error or warning line.
bool levelPrefix(std::string_view text);

// `(?i)(?:unexpected status\s+429\b|last status:\s*429\b|\b429 too many requests\b)` anywhere.
bool rateLimit(std::string_view text);

// The character classes the matchers share, in PCRE2's default (C locale) tables.
bool isSpace(unsigned char c);
bool isWord(unsigned char c);
unsigned char lowerAscii(unsigned char c);

}  // namespace orvel::monitor
