#include "config/depth_scan.h"

#include <cstddef>
#include <optional>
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
  // are followed with an explicit stack, one step at a time; each step either decides the scan
  // or says which step comes next.
  DepthScan value(int depth) {
    open_.clear();
    level_ = depth;
    step_ = Step::value;
    for (;;) {
      std::optional<DepthScan> verdict;
      switch (step_) {
        case Step::value:
          verdict = valueStart();
          break;
        case Step::key:
          verdict = inlineKey();
          break;
        case Step::separator:
          if (open_.empty()) return DepthScan::fine;
          verdict = open_.back().kind == '[' ? arraySeparator() : tableSeparator();
          break;
      }
      if (verdict) return *verdict;
    }
  }

  // The start of a value: a container opens (or opens and closes at once), or a scalar is read.
  std::optional<DepthScan> valueStart() {
    if (!open_.empty() && open_.back().kind == '[') {
      skipBlankLines();
    } else {
      skipSpace();
    }
    const char c = peek();
    if (c == '"' || c == '\'') {
      if (!string()) return DepthScan::unsure;
      step_ = Step::separator;
      return std::nullopt;
    }
    if (c != '[' && c != '{') {
      if (!scalar()) return DepthScan::unsure;
      step_ = Step::separator;
      return std::nullopt;
    }
    ++i_;
    if (level_ + 1 > limit_) return DepthScan::tooDeep;
    open_.push_back({c, level_ + 1});
    if (c == '[') {
      skipBlankLines();
      if (take(']')) {
        open_.pop_back();
        step_ = Step::separator;
      } else {
        level_ = open_.back().depth;
      }
    } else {
      skipSpace();
      if (take('}')) {
        open_.pop_back();
        step_ = Step::separator;
      } else {
        step_ = Step::key;
      }
    }
    return std::nullopt;
  }

  // A number, boolean or date-time: everything up to a separator (a date-time may hold a space).
  // False when there is nothing.
  bool scalar() {
    const std::size_t start = i_;
    while (!end()) {
      const char d = s_[i_];
      if (d == ',' || d == ']' || d == '}' || d == '#' || d == '\n' || d == '\r' || d == '[' || d == '{' ||
          d == '"' || d == '\'' || d == '=')
        break;
      ++i_;
    }
    return i_ != start;
  }

  // A key of an inline table and its "=".
  std::optional<DepthScan> inlineKey() {
    const int keys = key();
    if (keys < 0) return DepthScan::unsure;
    level_ = open_.back().depth + keys - 1;
    if (level_ > limit_) return DepthScan::tooDeep;
    skipSpace();
    if (!take('=')) return DepthScan::unsure;
    step_ = Step::value;
    return std::nullopt;
  }

  // After an array element: a comma (and maybe the closing bracket after it) or the bracket.
  std::optional<DepthScan> arraySeparator() {
    skipBlankLines();
    if (take(',')) {
      skipBlankLines();
      if (take(']')) {
        open_.pop_back();
      } else {
        level_ = open_.back().depth;
        step_ = Step::value;
      }
    } else if (take(']')) {
      open_.pop_back();
    } else {
      return DepthScan::unsure;
    }
    return std::nullopt;
  }

  // After an inline table's value: a comma and the next key, or the closing brace.
  std::optional<DepthScan> tableSeparator() {
    skipSpace();
    if (take(',')) {
      step_ = Step::key;
    } else if (take('}')) {
      open_.pop_back();
    } else {
      return DepthScan::unsure;
    }
    return std::nullopt;
  }

  struct Frame {
    char kind;  // '[' or '{'
    int depth;  // the level of the container's elements
  };
  enum class Step { value, separator, key };

  std::string_view s_;
  int limit_;
  std::size_t i_ = 0;
  // The value being walked.
  std::vector<Frame> open_;
  int level_ = 0;
  Step step_ = Step::value;
};

}  // namespace

DepthScan scanDepth(std::string_view text, int limit) { return Scanner(text, limit).run(); }

}  // namespace orvel::config
