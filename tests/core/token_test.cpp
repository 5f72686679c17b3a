/*
 * Runs one table of tokens through validToken, fixing that length is counted in bytes from 16 to
 * 4096 inclusive and that space, tab, line feed, carriage return and NUL are refused while other
 * white space passes.
 */
#include <gtest/gtest.h>

#include "core/token.h"

namespace orvel {
namespace {

TEST(ValidToken, Table) {
  const struct {
    std::string token;
    bool valid;
    const char* why;
  } cases[] = {
      {std::string(16, 'a'), true, "16 bytes"},
      {std::string(4096, 'a'), true, "4096 bytes"},
      {std::string(15, 'a'), false, "15 bytes"},
      {std::string(4097, 'a'), false, "4097 bytes"},
      {"", false, "empty"},
      {"abcdefgh ijklmnop", false, "inner space"},
      {"abcdefgh\tijklmnop", false, "tab"},
      {"abcdefghijklmnop\n", false, "line feed"},
      {"abcdefghijklmnop\r", false, "carriage return"},
      {std::string("abcdefgh\0ijklmnop", 17), false, "NUL"},
      {"abcdefgh\vijklmnop", true, "vertical tab"},
      {"abcdefgh\fijklmnop", true, "form feed"},
      {"abcdefgh\xE3\x80\x80ijklmnop", true, "ideographic space"},
      {[] {
         std::string s;
         // Each pass adds one character of three bytes; 2000 characters would fit a limit counted
         // in characters, but 6000 bytes exceed 4096.
         for (int i = 0; i < 2000; ++i) s += "\xE4\xB8\xAD";
         return s;
       }(),
       false, "2000 three-byte characters are 6000 bytes"},
      {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", true, "six characters, 18 bytes"},
  };
  // The reason is printed instead of the token, which may be thousands of bytes or hold control
  // characters.
  for (const auto& c : cases) EXPECT_EQ(validToken(c.token), c.valid) << c.why;
}

}  // namespace
}  // namespace orvel
