// toml++ 3.3 decides "is this non-ASCII horizontal whitespace?" with a switch whose default is
// marked unreachable, yet ordinary characters reach it: every code point of U+00A1..U+0499,
// U+2F3E..U+3337 and U+FAD6..U+FEFE other than the whitespace ones (U+3000). The parser asks it
// for the first character after a line-ending backslash in a multi-line string (where a Chinese
// character is likely) and for characters where a key or value should start. The sanitizer
// build skips that one check for the library's translation unit; these cases prove that the
// compiled parser still answers "not whitespace" for each such character, in every build.
#include <gtest/gtest.h>

#include <string>

#include "config/toml_text.h"
#include "core/utf.h"

namespace orvel::config {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};
const Range kRanges[] = {{0xA1, 0x499}, {0x2F3E, 0x3337}, {0xFAD6, 0xFEFE}};

bool whitespace(char32_t c) { return c == 0x3000; }

TEST(LibraryFault, CharactersAfterALineEndingBackslashAreKept) {
  int checked = 0;
  for (const Range& r : kRanges) {
    for (char32_t c = r.first; c <= r.last; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (whitespace(c)) continue;
      std::string ch;
      utf8::append(ch, c);
      Result<Table> t = parseToml("a = \"\"\"x\\\n  " + ch + "y\"\"\"\n");
      ASSERT_TRUE(t.ok()) << "U+" << std::hex << static_cast<unsigned>(c);
      const toml::value<std::string>* s = t->get_as<std::string>("a");
      ASSERT_TRUE(s != nullptr && s->get() == "x" + ch + "y") << "U+" << std::hex << static_cast<unsigned>(c);
      ++checked;
    }
  }
  EXPECT_GT(checked, 3000);
}

TEST(LibraryFault, CharactersWhereAValueShouldStartAreRefused) {
  for (const Range& r : kRanges) {
    for (char32_t c = r.first; c <= r.last; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string ch;
      utf8::append(ch, c);
      EXPECT_FALSE(parseToml("a = " + ch + "\n").ok()) << "U+" << std::hex << static_cast<unsigned>(c);
      EXPECT_FALSE(parseToml("a =" + ch + " 1\n").ok()) << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

}  // namespace
}  // namespace orvel::config
