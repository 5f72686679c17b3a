// JSON as text: a strict reader that walks a document without building one, so values can be
// kept exactly as they were written (member order, duplicate members, number spellings).
// Strict means RFC 8259 with valid UTF-8 and no unpaired surrogate escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::json {

// Finds where the first value of a stream ends, piece by piece, without parsing it: an object or
// array ends at its closing bracket. Used to stop reading a body once its first value is there.
class FirstValue {
 public:
  // Feeds the next bytes; true once the first value has ended (later bytes are not looked at).
  bool feed(std::string_view bytes);
  bool done() const { return done_; }

 private:
  long depth_ = 0;
  bool started_ = false;
  bool inString_ = false;
  bool escape_ = false;
  bool done_ = false;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skipSpace();
  std::size_t pos() const { return pos_; }
  bool atEnd() const { return pos_ >= text_.size(); }
  // The next byte, or '\0' at the end.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  // Checks and passes over one value of any kind (nesting is not limited by the stack).
  bool value();
  // Checks and passes over one value, giving its text as written.
  bool value(std::string_view& raw);
  // Reads a string; its decoded content goes to `decoded` when given.
  bool string(std::string* decoded);

  // An object at the current position: `member` is called with each member's decoded name and
  // its value's text, in order; returning false from it stops with failure.
  bool object(const std::function<bool(const std::string& name, std::string_view raw)>& member);
  // An object at the current position whose member values the caller reads: `member` is called
  // at each value with the member's decoded name and must pass over exactly that one value.
  bool members(const std::function<bool(const std::string& name)>& member);
  // An array at the current position: `element` is called with each element's text.
  bool array(const std::function<bool(std::string_view raw)>& element);

 private:
  bool eat(char c);
  bool scalar();
  bool number();
  bool literal(std::string_view word);
  // One escape of a string, after its backslash.
  bool escape(std::string* decoded);
  // Four hex digits of a \u escape.
  bool hex4(std::uint32_t& value);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string open_;  // the containers value() is inside: '}' or ']' each, kept for reuse
};

// True when the text is exactly one valid value, with white space around it at most.
bool whole(std::string_view text);

// Appends a valid value's text without its insignificant white space; strings stay byte for byte.
void compact(std::string_view valid, std::string& out);

// Appends the string as a JSON string: '"', '\\' and control characters escaped, the rest as is.
void quote(std::string_view text, std::string& out);

}  // namespace orvel::json
