#include "monitor/patterns.h"

#include <cstddef>

namespace orvel::monitor {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// True when `word` (lower case) is at text[at] without regard to ASCII letter case.
bool wordAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lowerAscii(static_cast<unsigned char>(text[at + i])) != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// \b at a position whose left neighbour is known to be a word character.
bool endsWord(std::string_view text, std::size_t at) {
  return at >= text.size() || !isWord(static_cast<unsigned char>(text[at]));
}

// \b at a position whose right neighbour is known to be a word character.
bool startsWord(std::string_view text, std::size_t at) {
  return at == 0 || !isWord(static_cast<unsigned char>(text[at - 1]));
}

// (?:ERROR|WARN)\b at text[at].
bool levelWordAt(std::string_view text, std::size_t at) {
  if (wordAt(text, at, "error") && endsWord(text, at + 5)) return true;
  return wordAt(text, at, "warn") && endsWord(text, at + 4);
}

// The end of the run of \s that starts at `at` (at itself when there is none).
std::size_t spaceRunEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// `429\b` at text[at].
bool code429At(std::string_view text, std::size_t at) { return wordAt(text, at, "429") && endsWord(text, at + 3); }

}  // namespace

bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isWord(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

std::string stripColour(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // [0-9;]* is followed by 'm', which it cannot hold: the run is taken whole or not at all.
      std::size_t j = i + 2;
      while (j < text.size() && (isDigit(static_cast<unsigned char>(text[j])) || text[j] == ';')) ++j;
      if (j < text.size() && text[j] == 'm') {
        i = j + 1;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

bool levelPrefix(std::string_view text) {
  // The stamp: \d{4}-\d{2}-\d{2}[T ], then [^ \t]* and \s+. [^ \t]* may swallow \n, \v, \f and \r,
  // which \s also takes, so every place where the stamp's tail could end is tried: a position k
  // up to the first space or tab (which [^ \t]* cannot pass) where \s+ begins. \s+ is followed by
  // a letter, so it always takes its whole run; positions inside one run share that run's end,
  // which keeps the whole search linear.
  static constexpr char shape[] = "dddd-dd-dd";
  bool stamp = text.size() >= 11;
  for (std::size_t i = 0; stamp && i < 10; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    stamp = shape[i] == 'd' ? isDigit(c) : c == '-';
  }
  if (stamp) {
    const unsigned char sep = lowerAscii(static_cast<unsigned char>(text[10]));
    stamp = sep == 't' || sep == ' ';
  }
  if (stamp) {
    std::size_t runEnd = 0;  // end of the \s run that covers the current position, if any
    for (std::size_t k = 11; k < text.size(); ++k) {
      const auto c = static_cast<unsigned char>(text[k]);
      if (isSpace(c)) {
        if (runEnd <= k) {
          runEnd = spaceRunEnd(text, k);
          if (levelWordAt(text, runEnd)) return true;
        }
      }
      if (c == ' ' || c == '\t') break;  // [^ \t]* ends here at the latest
    }
  }
  return levelWordAt(text, 0);
}

bool rateLimit(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = lowerAscii(static_cast<unsigned char>(text[i]));
    if (c == 'u' && wordAt(text, i, "unexpected status")) {
      const std::size_t at = i + 17;
      const std::size_t end = spaceRunEnd(text, at);
      if (end > at && code429At(text, end)) return true;
    } else if (c == 'l' && wordAt(text, i, "last status:")) {
      if (code429At(text, spaceRunEnd(text, i + 12))) return true;
    } else if (c == '4' && startsWord(text, i) && wordAt(text, i, "429 too many requests") &&
               endsWord(text, i + 21)) {
      return true;
    }
  }
  return false;
}

}  // namespace orvel::monitor
