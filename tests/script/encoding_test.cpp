// The text forms of -EncodedCommand and the single-quoted literal, checked against known values.
#include <gtest/gtest.h>

#include "script/encoded_command.h"
#include "script/literal.h"
#include "platform/command_line.h"

namespace orvel::ps {
namespace {

TEST(Base64, MatchesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << "input of " << in.size() << " bytes";
}

TEST(Utf16le, EncodesCodeUnitsWithoutByteOrderMark) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"A", std::string("A\0", 2)},
      {"\xE4\xB8\xAD", std::string("\x2D\x4E", 2)},                 // 中 U+4E2D
      {"\xE2\x80\x99", std::string("\x19\x20", 2)},                 // ’ U+2019
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},     // U+1F600 as a surrogate pair
      {"\xFF", std::string("\xFD\xFF", 2)},                         // invalid byte
      {"a\xC3", std::string("a\0\xFD\xFF", 4)},                     // truncated sequence
      {"\xED\xA0\x80", std::string("\xFD\xFF\xFD\xFF\xFD\xFF", 6)}, // encoded surrogate: each byte
      {"\xC0\xAF", std::string("\xFD\xFF\xFD\xFF", 4)},             // overlong '/'
      {"\r\n", std::string("\r\0\n\0", 4)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf16le(in), out) << "input of " << in.size() << " bytes";
}

TEST(EncodedCommand, IsBase64OfUtf16OfPrefixAndScript) {
  EXPECT_EQ(kOutputPrefix, "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding($false); ");
  const std::string script = "Write-Output '中文'\n";
  EXPECT_EQ(encodedCommand(script), base64(utf16le(std::string(kOutputPrefix) + script)));
  // "[C" in UTF-16LE is 5B 00 43 00.
  EXPECT_EQ(encodedCommand("").substr(0, 6), "WwBDAG");
}

TEST(SingleQuoted, DoublesEveryCharacterPowerShellTakesForASingleQuote) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", "'it''s'"},
      {"''", "''''''"},
      {"O\xE2\x80\x98" "a", "'O\xE2\x80\x98\xE2\x80\x98" "a'"},      // U+2018
      {"O\xE2\x80\x99" "Brien", "'O\xE2\x80\x99\xE2\x80\x99" "Brien'"},  // U+2019
      {"\xE2\x80\x9A", "'\xE2\x80\x9A\xE2\x80\x9A'"},                    // U+201A
      {"\xE2\x80\x9B", "'\xE2\x80\x9B\xE2\x80\x9B'"},                    // U+201B
      {"\xE2\x80\x9C\xE2\x80\x9D", "'\xE2\x80\x9C\xE2\x80\x9D'"},        // double typographic quotes stay single
      {"$(x) `n \"q\" $env:X", "'$(x) `n \"q\" $env:X'"},
      {"line1\r\nline2\n", "'line1\r\nline2\n'"},
      {"\xFF" "a", "'\xEF\xBF\xBD" "a'"},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(singleQuoted(in), out) << in;
}

TEST(CommandLine, QuotesArgumentsAsTheCRuntimeReadsThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},  // trailing backslashes doubled
      {"a\\\\\"b c", "\"a\\\\\\\\\\\"b c\""},                // two backslashes before a quote
      {"no\\space\\", "no\\space\\"},                              // untouched without quoting
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::quoteArgument(in), out) << in;
  EXPECT_EQ(platform::commandLine("C:\\a b\\powershell.exe", {"-NoProfile", "x"}),
            "\"C:\\a b\\powershell.exe\" -NoProfile x");
  EXPECT_EQ(platform::utf16Length("a\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF"), 5u);
}

}  // namespace
}  // namespace orvel::ps
