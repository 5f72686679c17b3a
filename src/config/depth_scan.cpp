#include "config/depth_scan.h"

#include <cstddef>
#include <vector>

namespace orvel::config {

namespace {

bool bareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Character-level reader; no step recurses, so the pass itself uses constant stack.
class Scanner {
 public:
  Scanner(std::string_view s, int limit) : s_(s), limit_(limit) {}

  DepthScan run() {
    int tableDepth = 0;
    for (;;) {
      skipBlankLines();
      if (end()) return DepthScan::fine;
      if (peek() == '[') {
        const bool arrayOfTables = peek(1) == '[';
        i_ += arrayOfTables ? 2 : 1;
        const int keys = key();
        if (keys < 0) return DepthScan::unsure;
        tableDepth = keys + (arrayOfTables ? 1 : 0);
        if (tableDepth > limit_) return DepthScan::tooDeep;
        skipSpace();
        if (!take(']') || (arrayOfTables && !take(']'))) return DepthScan::unsure;
      } else {
        const int keys = key();
        if (keys < 0) return DepthScan::unsure;
        if (tableDepth + keys > limit_) return DepthScan::tooDeep;
        skipSpace();
        if (!take('=')) return DepthScan::unsure;
        const DepthScan v = value(tableDepth + keys);
        if (v != DepthScan::fine) return v;
      }
      if (!lineEnd()) return DepthScan::unsure;
    }
  }

 private:
  bool end() const { return i_ >= s_.size(); }
  char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  bool take(char c) {
    if (end() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool startsWith(std::string_view t) const { return s_.substr(i_, t.size()) == t; }

  void skipSpace() {
    while (!end() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  void skipComment() {
    if (peek() == '#') {
      while (!end() && s_[i_] != '\n') ++i_;
    }
  }
  // Whitespace, comments and line breaks (between expressions, and inside arrays).
  void skipBlankLines() {
    for (;;) {
      skipSpace();
      skipComment();
      if (startsWith("\r\n")) {
        i_ += 2;
      } else if (peek() == '\n') {
        ++i_;
      } else {
        return;
      }
    }
  }
  // The rest of an expression's line: spaces, a comment, then a line break or the end.
  bool lineEnd() {
    skipSpace();
    skipComment();
    if (end()) return true;
    if (startsWith("\r\n")) {
      i_ += 2;
      return true;
    }
    return take('\n');
  }

  // A single-line string starting at the quote; false when it does not close on its line.
  bool singleLineString(char quote) {
    ++i_;
    while (!end()) {
      const char c = s_[i_];
      if (c == '\n') return false;
      if (c == quote) {
        ++i_;
        return true;
      }
      i_ += (quote == '"' && c == '\\') ? 2 : 1;
    }
    return false;
  }

  bool multiLineString(char quote) {
    const std::string_view delimiter = quote == '"' ? "\"\"\"" : "'''";
    i_ += 3;
    while (!end()) {
      if (quote == '"' && s_[i_] == '\\') {
        i_ += 2;
      } else if (startsWith(delimiter)) {
        i_ += 3;
        // Up to two quotes of the content may stand right before the closing delimiter.
        for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++i_;
        return true;
      } else {
        ++i_;
      }
    }
    return false;
  }

  bool string() {
    const char quote = peek();
    if (startsWith(quote == '"' ? "\"\"\"" : "'''")) return multiLineString(quote);
    return singleLineString(quote);
  }

  // A key, dotted or not; gives the number of its parts, or -1 when there is no key here.
  int key() {
    int parts = 0;
    for (;;) {
      skipSpace();
      const char c = peek();
      if (c == '"' || c == '\'') {
        if (!singleLineString(c)) return -1;
      } else if (bareKeyChar(c)) {
        while (!end() && bareKeyChar(s_[i_])) ++i_;
      } else {
        return -1;
      }
      ++parts;
      skipSpace();
      if (!take('.')) return parts;
    }
  }

  // One value whose own level is `depth` (the key path leading to it). Arrays and inline tables
  // are followed with an explicit stack.
  DepthScan value(int depth) {
    struct Frame {
      char kind;  // '[' or '{'
      int depth;  // the level of the container's elements
    };
    std::vector<Frame> open;
    enum { expectValue, afterValue, expectKey } state = expectValue;
    int level = depth;
    for (;;) {
      switch (state) {
        case expectValue: {
          if (!open.empty() && open.back().kind == '[') {
            skipBlankLines();
          } else {
            skipSpace();
          }
          const char c = peek();
          if (c == '[' || c == '{') {
            ++i_;
            if (level + 1 > limit_) return DepthScan::tooDeep;
            open.push_back({c, level + 1});
            if (c == '[') {
              skipBlankLines();
              if (take(']')) {
                open.pop_back();
                state = afterValue;
              } else {
                level = open.back().depth;
              }
            } else {
              skipSpace();
              if (take('}')) {
                open.pop_back();
                state = afterValue;
              } else {
                state = expectKey;
              }
            }
          } else if (c == '"' || c == '\'') {
            if (!string()) return DepthScan::unsure;
            state = afterValue;
          } else {
            // A number, boolean or date-time: everything up to a separator (a date-time may
            // hold a space).
            const std::size_t start = i_;
            while (!end()) {
              const char d = s_[i_];
              if (d == ',' || d == ']' || d == '}' || d == '#' || d == '\n' || d == '\r' || d == '[' ||
                  d == '{' || d == '"' || d == '\'' || d == '=')
                break;
              ++i_;
            }
            if (i_ == start) return DepthScan::unsure;
            state = afterValue;
          }
          break;
        }
        case expectKey: {
          const int keys = key();
          if (keys < 0) return DepthScan::unsure;
          level = open.back().depth + keys - 1;
          if (level > limit_) return DepthScan::tooDeep;
          skipSpace();
          if (!take('=')) return DepthScan::unsure;
          state = expectValue;
          break;
        }
        case afterValue: {
          if (open.empty()) return DepthScan::fine;
          if (open.back().kind == '[') {
            skipBlankLines();
            if (take(',')) {
              skipBlankLines();
              if (take(']')) {
                open.pop_back();
              } else {
                level = open.back().depth;
                state = expectValue;
              }
            } else if (take(']')) {
              open.pop_back();
            } else {
              return DepthScan::unsure;
            }
          } else {
            skipSpace();
            if (take(',')) {
              state = expectKey;
            } else if (take('}')) {
              open.pop_back();
            } else {
              return DepthScan::unsure;
            }
          }
          break;
        }
      }
    }
  }

  std::string_view s_;
  int limit_;
  std::size_t i_ = 0;
};

}  // namespace

DepthScan scanDepth(std::string_view text, int limit) { return Scanner(text, limit).run(); }

}  // namespace orvel::config
