// Hostile values in a single-quoted literal, read back by PowerShell's own parser.
#include <gtest/gtest.h>

#include "notices/encoded_command.h"
#include "notices/literal.h"
#include "support/ps_parse.h"

namespace orvel::test {
namespace {

std::vector<std::string> hostileValues() {
  std::vector<std::string> values = {
      "'",
      "\xE2\x80\x98",  // U+2018
      "\xE2\x80\x99",  // U+2019
      "\xE2\x80\x9A",  // U+201A
      "\xE2\x80\x9B",  // U+201B
      "O'Brien", "O\xE2\x80\x99" "Brien",
      "a\xE2\x80\x99; Remove-Item C:\\x; \xE2\x80\x98" "b",
      "'; Start-Process calc; '",
      "''''", "\xE2\x80\x98'\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B'",
      "$(Start-Process calc)", "$env:USERPROFILE", "${env:X}", "$x", "@(1)",
      "`n`t``", "`'", "\"double\" \"\"", "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x9E",
      "line1\nline2", "line1\r\nline2\r\n", "\rcarriage", "\n", "#comment\n<#block#>",
      "未全部完成：模型不匹配，最近 30 分钟检测到", "\xF0\x9F\x98\x80 emoji",
      "C:\\Users\\王\\.codex\\config.toml", "\t tab and trailing space ", "",
      "'@\n@'\n\"@", "\xC2\xA0\xE3\x80\x80", // no-break and ideographic spaces
  };
  std::string big;
  while (big.size() < 16 * 1024) big += "它’s a 'test' $(x) `\r\n";
  values.push_back(big);
  return values;
}

TEST(SingleQuotedLiteral, ReadsBackExactlyUnderThePowerShellParser) {
  const auto values = hostileValues();
  std::vector<std::string> scripts;
  for (const auto& v : values) scripts.push_back("$v = " + ps::singleQuoted(v) + "\nWrite-Output $v\n");
  const auto parsed = psParse(scripts);
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    EXPECT_EQ(parsed[i].errors, std::vector<std::string>{});
    ASSERT_EQ(parsed[i].strings.size(), 2u);  // the literal, then the command name Write-Output
    EXPECT_EQ(parsed[i].strings[0].kind, "SingleQuoted");
    EXPECT_TRUE(parsed[i].strings[0].value == values[i]);
    EXPECT_EQ(parsed[i].commands, std::vector<std::string>{"Write-Output"});
  }
}

// The check above would see a broken literal: doubling only ' leaves U+2019 to end the string.
TEST(SingleQuotedLiteral, TheParserCheckSeesAnEscapedValue) {
  const auto parsed = psParse({"$v = 'a\xE2\x80\x99; Start-Process calc; \xE2\x80\x99" "b'\n"});
  EXPECT_EQ(parsed[0].valuesOf("SingleQuoted"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parsed[0].commands, std::vector<std::string>{"Start-Process"});
}

TEST(RunnerPrefix, Parses) {
  const auto parsed = psParse({std::string(ps::kOutputPrefix) + "Write-Output 1", "$x = ("});
  EXPECT_EQ(parsed[0].errors, std::vector<std::string>{});
  EXPECT_EQ(parsed[0].commands, (std::vector<std::string>{"New-Object", "Write-Output"}));
  EXPECT_FALSE(parsed[1].errors.empty()) << "the parser check must report a broken script";
}

}  // namespace
}  // namespace orvel::test
