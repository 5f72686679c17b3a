// Hostile values in a single-quoted literal, read back by PowerShell's own parser.
#include <gtest/gtest.h>

#include <stdexcept>

#include "script/encoded_command.h"
#include "script/literal.h"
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

// One PowerShell run parses every script of this file: the literals, then the two fixed cases.
class Parsed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> scripts;
    for (const auto& v : hostileValues()) scripts.push_back("$v = " + ps::singleQuoted(v) + "\nWrite-Output $v\n");
    // Doubling only ' would leave U+2019 to end the string.
    scripts.push_back("$v = 'a\xE2\x80\x99; Start-Process calc; \xE2\x80\x99" "b'\n");
    scripts.push_back(std::string(ps::kOutputPrefix) + "Write-Output 1");
    scripts.push_back("$x = (");
    results_ = new std::vector<PsParsed>(psParse(scripts));
  }
  static void TearDownTestSuite() {
    delete results_;
    results_ = nullptr;
  }
  static const PsParsed& result(std::size_t i) {
    if (!results_) throw std::runtime_error("PowerShell did not run: see the suite set-up failure");
    return results_->at(i);
  }
  static const PsParsed& fromEnd(std::size_t k) {
    if (!results_) throw std::runtime_error("PowerShell did not run: see the suite set-up failure");
    return results_->at(results_->size() - k);
  }

 private:
  static inline std::vector<PsParsed>* results_ = nullptr;
};

TEST_F(Parsed, SingleQuotedLiteralsReadBackExactly) {
  const auto values = hostileValues();
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    const auto& parsed = result(i);
    EXPECT_EQ(parsed.errors, std::vector<std::string>{});
    ASSERT_EQ(parsed.strings.size(), 2u);  // the literal, then the command name Write-Output
    EXPECT_EQ(parsed.strings[0].kind, "SingleQuoted");
    EXPECT_TRUE(parsed.strings[0].value == values[i]);
    EXPECT_EQ(parsed.commands, std::vector<std::string>{"Write-Output"});
  }
}

// The check above would see a broken literal.
TEST_F(Parsed, TheCheckSeesAValueThatEscapedItsQuotes) {
  EXPECT_EQ(fromEnd(3).valuesOf("SingleQuoted"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fromEnd(3).commands, std::vector<std::string>{"Start-Process"});
}

TEST_F(Parsed, TheRunnerPrefixParsesAndABrokenScriptDoesNot) {
  EXPECT_EQ(fromEnd(2).errors, std::vector<std::string>{});
  EXPECT_EQ(fromEnd(2).commands, (std::vector<std::string>{"New-Object", "Write-Output"}));
  EXPECT_FALSE(fromEnd(1).errors.empty()) << "the parser check must report a broken script";
}

}  // namespace
}  // namespace orvel::test
