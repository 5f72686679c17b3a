// Value copy and comparison through the canonical text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/parse_or_fail.h"
#include "config/toml_text.h"
#include "config/value.h"

namespace orvel::config {
namespace {

using test::parse;

// The value of `x` in a one-line document, as an owned value.
Value valueOf(std::string_view tomlValue) {
  const Table t = parse("x = " + std::string(tomlValue) + "\n");
  return Value::copyOf(t.get("x"));
}

std::string text(const toml::node* value) { return writeEntry("v", value).value(); }

TEST(EqualValue, ComparesConfigurationValues) {
  struct Case {
    const char* name;
    Value a;
    Value b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"integer 1 and float 1.0", valueOf("1"), valueOf("1.0"), false},
      {"key order of tables", valueOf("{a = 1, b = 2}"), valueOf("{b = 2, a = 1}"), true},
      {"absent and absent", Value(), Value(), true},
      {"absent and empty string", Value(), valueOf("''"), false},
      {"absent and empty table", Value(), valueOf("{}"), false},
      {"absent and empty array", Value(), valueOf("[]"), false},
      {"empty array and empty table", valueOf("[]"), valueOf("{}"), false},
      {"array order matters", valueOf("[1, 2]"), valueOf("[2, 1]"), false},
      {"arrays element by element", valueOf("[1, 'a', [true]]"), valueOf("[1, \"a\", [true]]"), true},
      {"integer bases", valueOf("0x10"), valueOf("16"), true},
      {"string quoting styles", valueOf("'C:\\x'"), valueOf("\"C:\\\\x\""), true},
      {"strings are exact", valueOf("'gpt'"), valueOf("'GPT'"), false},
      {"trailing space matters", valueOf("'gpt'"), valueOf("'gpt '"), false},
      {"Z and +00:00", valueOf("2020-01-01T00:00:00Z"), valueOf("2020-01-01T00:00:00+00:00"), true},
      {"local and offset date-time", valueOf("2020-01-01T00:00:00"), valueOf("2020-01-01T00:00:00Z"), false},
      {"fraction digits", valueOf("00:00:00.5"), valueOf("00:00:00.500"), true},
      {"nan and nan", valueOf("nan"), valueOf("-nan"), true},
      {"0.0 and -0.0", valueOf("0.0"), valueOf("-0.0"), false},
      {"inline and section table", valueOf("{a = {b = 1}}"), Value(parse("[a]\nb = 1\n")), true},
      {"inline array and array of tables", valueOf("[{a = 1}]"), Value::copyOf(parse("[[x]]\na = 1\n").get("x")), true},
      {"invalid UTF-8 equals nothing", Value(toml::value<std::string>("\xFF")), Value(toml::value<std::string>("\xFF")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equalValue(c.a, c.b), c.equal);
    EXPECT_EQ(equalValue(c.b, c.a), c.equal);
  }
}

TEST(Value, ACopyOfANodeSharesNothingWithTheOriginal) {
  Table doc = parse("[t]\nlist = [1, {a = 'x'}]\nname = 'n'\n");
  const Value copy = Value::copyOf(doc.get("t"));
  ASSERT_TRUE(copy);
  const std::string before = text(copy.get());
  doc["t"].as_table()->insert_or_assign("name", "changed");
  doc["t"]["list"].as_array()->push_back(3);
  doc["t"]["list"][1].as_table()->insert_or_assign("a", "y");
  EXPECT_EQ(text(copy.get()), before);
  EXPECT_FALSE(equalValue(copy.get(), doc.get("t")));
}

TEST(Value, CopiesAreDeepAndAbsentIsNoValue) {
  Value a(toml::table{{"k", toml::array{1, 2}}});
  Value b = a;
  a.get()->as_table()->get_as<toml::array>("k")->push_back(3);
  EXPECT_EQ(text(b.get()), "[v]\nk = [1, 2]\n");
  Value absent;
  EXPECT_TRUE(absent.absent());
  EXPECT_FALSE(absent);
  b = absent;
  EXPECT_TRUE(b.absent());
}

}  // namespace
}  // namespace orvel::config
