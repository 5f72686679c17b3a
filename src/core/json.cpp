#include "core/json.h"

#include <cstdint>
#include <vector>

#include "core/utf.h"

namespace orvel::json {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the valid UTF-8 sequence that starts at s[i] (a byte of 0x80 or more), or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;             // no overlong forms
    if (c == 0xED) hi = 0x9F;             // no encoded surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;             // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

bool FirstValue::feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size() && !done_; ++i) {
    const char c = bytes[i];
    if (inString_) {
      if (escape_) escape_ = false;
      else if (c == '\\') escape_ = true;
      else if (c == '"') inString_ = false;
      continue;
    }
    if (!started_) {
      if (isSpace(c)) continue;
      started_ = true;
      // Only a container has a closing byte; anything else is decided by the end of the body.
      if (c != '{' && c != '[') {
        if (c == '"') inString_ = true;
        depth_ = -1;
        continue;
      }
    }
    if (depth_ < 0) continue;
    if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      if (--depth_ == 0) done_ = true;
    }
  }
  return done_;
}

void Reader::skipSpace() {
  while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
}

bool Reader::eat(char c) {
  if (peek() != c || atEnd()) return false;
  ++pos_;
  return true;
}

bool Reader::literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool Reader::number() {
  eat('-');
  if (eat('0')) {
  } else if (isDigit(peek()) && !atEnd()) {
    while (!atEnd() && isDigit(peek())) ++pos_;
  } else {
    return false;
  }
  if (eat('.')) {
    if (atEnd() || !isDigit(peek())) return false;
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    if (!eat('+')) eat('-');
    if (atEnd() || !isDigit(peek())) return false;
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  return true;
}

bool Reader::string(std::string* decoded) {
  if (!eat('"')) return false;
  if (decoded) decoded->clear();
  for (;;) {
    // The common run of plain bytes first.
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (decoded) decoded->append(text_.substr(start, pos_ - start));
    if (atEnd()) return false;
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      const std::size_t n = utf8Length(text_, pos_);
      if (n == 0) return false;
      if (decoded) decoded->append(text_.substr(pos_, n));
      pos_ += n;
      continue;
    }
    ++pos_;  // an escape
    if (!escape(decoded)) return false;
  }
}

bool Reader::escape(std::string* decoded) {
  if (atEnd()) return false;
  const char e = text_[pos_++];
  char plain = 0;
  switch (e) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return false;
  }
  if (e != 'u') {
    if (decoded) *decoded += plain;
    return true;
  }
  std::uint32_t cp;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low;
    if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  if (decoded) utf8::append(*decoded, static_cast<char32_t>(cp));
  return true;
}

bool Reader::hex4(std::uint32_t& value) {
  if (pos_ + 4 > text_.size()) return false;
  value = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = hexValue(text_[pos_++]);
    if (h < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(h);
  }
  return true;
}

bool Reader::scalar() {
  switch (peek()) {
    case '"': return string(nullptr);
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default: return !atEnd() && number();
  }
}

bool Reader::value() {
  // Open containers, innermost last: '}' for objects, ']' for arrays.
  std::string& open = open_;
  open.clear();
  for (;;) {
    skipSpace();
    bool ended;  // a complete value has just been passed
    if (eat('{')) {
      skipSpace();
      if (eat('}')) {
        ended = true;
      } else {
        open.push_back('}');
        skipSpace();
        if (!string(nullptr)) return false;
        skipSpace();
        if (!eat(':')) return false;
        continue;
      }
    } else if (eat('[')) {
      skipSpace();
      if (eat(']')) {
        ended = true;
      } else {
        open.push_back(']');
        continue;
      }
    } else {
      if (!scalar()) return false;
      ended = true;
    }
    // Close what ends here; stop at a comma that leads to the next value.
    while (ended) {
      if (open.empty()) return true;
      skipSpace();
      if (eat(',')) {
        if (open.back() == '}') {
          skipSpace();
          if (!string(nullptr)) return false;
          skipSpace();
          if (!eat(':')) return false;
        }
        ended = false;
      } else if (eat(open.back())) {
        open.pop_back();
      } else {
        return false;
      }
    }
  }
}

bool Reader::value(std::string_view& raw) {
  skipSpace();
  const std::size_t start = pos_;
  if (!value()) return false;
  raw = text_.substr(start, pos_ - start);
  return true;
}

bool Reader::members(const std::function<bool(const std::string& name)>& member) {
  skipSpace();
  if (!eat('{')) return false;
  skipSpace();
  if (eat('}')) return true;
  std::string name;
  for (;;) {
    skipSpace();
    if (!string(&name)) return false;
    skipSpace();
    if (!eat(':')) return false;
    skipSpace();
    if (!member(name)) return false;
    skipSpace();
    if (eat('}')) return true;
    if (!eat(',')) return false;
  }
}

bool Reader::object(const std::function<bool(const std::string& name, std::string_view raw)>& member) {
  return members([&](const std::string& name) {
    std::string_view raw;
    return value(raw) && member(name, raw);
  });
}

bool Reader::array(const std::function<bool(std::string_view raw)>& element) {
  skipSpace();
  if (!eat('[')) return false;
  skipSpace();
  if (eat(']')) return true;
  for (;;) {
    std::string_view raw;
    if (!value(raw)) return false;
    if (!element(raw)) return false;
    skipSpace();
    if (eat(']')) return true;
    if (!eat(',')) return false;
  }
}

bool whole(std::string_view text) {
  Reader r(text);
  if (!r.value()) return false;
  r.skipSpace();
  return r.atEnd();
}

void compact(std::string_view valid, std::string& out) {
  const std::size_t base = out.size();
  out.resize(base + valid.size());
  char* o = out.data() + base;
  bool inString = false;
  bool escape = false;
  for (const char c : valid) {
    if (inString) {
      *o++ = c;
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') inString = false;
    } else if (!isSpace(c)) {
      inString = c == '"';
      *o++ = c;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

void quote(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace orvel::json
