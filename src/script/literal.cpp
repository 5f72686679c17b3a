#include "script/literal.h"

#include "core/utf.h"

namespace orvel::ps {
namespace {

bool isSingleQuote(char32_t c) { return c == U'\'' || (c >= 0x2018 && c <= 0x201B); }

}  // namespace

std::string singleQuoted(std::string_view value) {
  std::string out = "'";
  out.reserve(value.size() + 2);
  for (std::size_t i = 0; i < value.size();) {
    const char32_t cp = utf8::next(value, i);
    utf8::append(out, cp);
    if (isSingleQuote(cp)) utf8::append(out, cp);
  }
  out += '\'';
  return out;
}

}  // namespace orvel::ps
