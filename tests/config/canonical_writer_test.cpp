// The canonical writer: the output depends on the tree alone, never on how it was written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "config/toml_text.h"

namespace orvel::config {
namespace {

std::string canonical(std::string_view text) {
  Result<Table> t = parseToml(text);
  if (!t) return "parse error: " + t.error().message();
  Result<std::string> out = writeToml(*t);
  if (!out) return "write error: " + out.error().message();
  return *out;
}

// Source text → its canonical text. Every expected text is itself a fixed point (checked below).
struct Case {
  const char* name;
  const char* input;
  const char* expected;
};

const Case kCases[] = {
    {"empty document", "", ""},
    {"keys sorted", "b = 1\na = 2\nB = 3\n", "B = 3\na = 2\nb = 1\n"},
    {"integer bases", "h = 0x10\no = 0o17\nb = 0b101\nu = 1_000\np = +7\n", "b = 5\nh = 16\no = 15\np = 7\nu = 1000\n"},
    {"integer extremes", "max = 9223372036854775807\nmin = -9223372036854775808\n",
     "max = 9223372036854775807\nmin = -9223372036854775808\n"},
    {"whole floats keep a fraction", "a = 1.0\nb = 1e2\nc = -0.0\nd = 0.0\n", "a = 1.0\nb = 100.0\nc = -0.0\nd = 0.0\n"},
    {"floats shortest round trip", "a = 3.1415\nb = 1e-7\nc = 6.02e23\nd = 1_0.5\ne = 0.1\n",
     "a = 3.1415\nb = 1e-07\nc = 6.02e+23\nd = 10.5\ne = 0.1\n"},
    {"special floats", "a = inf\nb = +inf\nc = -inf\nd = nan\ne = -nan\nf = +nan\n",
     "a = inf\nb = inf\nc = -inf\nd = nan\ne = nan\nf = nan\n"},
    {"booleans", "t = true\nf = false\n", "f = false\nt = true\n"},
    {"string quoting styles", "a = 'lit'\nb = \"\"\"multi\nline\"\"\"\nc = '''raw\\n'''\nd = \"\\u00E9\"\n",
     "a = \"lit\"\nb = \"multi\\nline\"\nc = \"raw\\\\n\"\nd = \"é\"\n"},
    {"string escapes", "a = \"q\\\" b\\\\ t\\t n\\n r\\r f\\f b\\b e\\u001B d\\u007F\"\n",
     "a = \"q\\\" b\\\\ t\\t n\\n r\\r f\\f b\\b e\\u001B d\\u007F\"\n"},
    {"multi-line string line continuation", "a = \"\"\"\n  one \\\n  two\"\"\"\n", "a = \"  one two\"\n"},
    {"key quoting", "\"with space\" = 1\n'' = 2\n\"é\" = 3\n\"a.b\" = 4\nbare-key_1 = 5\n\"plain\" = 6\n",
     "\"\" = 2\n\"a.b\" = 4\nbare-key_1 = 5\nplain = 6\n\"with space\" = 1\n\"é\" = 3\n"},
    {"inline table becomes a section", "t = {b = 2, a = 1}\n", "[t]\na = 1\nb = 2\n"},
    {"section stays a section", "[t]\nb = 2\na = 1\n", "[t]\na = 1\nb = 2\n"},
    {"dotted keys become sections", "t.a = 1\nt.b.c = 2\n", "[t]\na = 1\n\n[t.b]\nc = 2\n"},
    {"plain keys before sections", "[z]\nx = 1\n[a]\ny = 2\n", "[a]\ny = 2\n\n[z]\nx = 1\n"},
    {"table of tables only has no header", "[a.b]\nx = 1\n", "[a.b]\nx = 1\n"},
    {"empty tables keep their header", "[a]\n[b.c]\n", "[a]\n\n[b.c]\n"},
    {"empty inline table", "a = {}\n", "[a]\n"},
    {"array of tables", "[[p]]\nn = 1\n[[p]]\nn = 2\n", "[[p]]\nn = 1\n\n[[p]]\nn = 2\n"},
    {"inline array of tables becomes sections", "p = [{n = 1}, {n = 2}]\n", "[[p]]\nn = 1\n\n[[p]]\nn = 2\n"},
    {"sub-table inside an array of tables", "[[p]]\n[p.q]\nx = 1\n", "[[p]]\n\n[p.q]\nx = 1\n"},
    {"array of empty tables", "p = [{}, {}]\n", "[[p]]\n\n[[p]]\n"},
    {"nested arrays stay inline", "a = [[{x = 1}], [2, 'b']]\n", "a = [[{ x = 1 }], [2, \"b\"]]\n"},
    {"mixed array keeps tables inline", "a = [1, {y = {z = 2}, x = 1}]\n", "a = [1, { x = 1, y = { z = 2 } }]\n"},
    {"empty array", "a = []\n", "a = []\n"},
    {"multi-line array", "a = [\n  1, # one\n  2,\n]\n", "a = [1, 2]\n"},
    {"quoted header keys", "[\"a b\".c]\nx = 1\n[[\"d.e\"]]\ny = 2\n", "[\"a b\".c]\nx = 1\n\n[[\"d.e\"]]\ny = 2\n"},
    {"offset date-times", "a = 1979-05-27T07:32:00Z\nb = 1979-05-27 07:32:00+00:00\nc = 1979-05-27t07:32:00.999999-07:00\n",
     "a = 1979-05-27T07:32:00Z\nb = 1979-05-27T07:32:00Z\nc = 1979-05-27T07:32:00.999999-07:00\n"},
    {"local date-time, date and time", "a = 1979-05-27T07:32:00.500\nb = 1979-05-27\nc = 07:32:00\nd = 00:00:00.000000001\n",
     "a = 1979-05-27T07:32:00.5\nb = 1979-05-27\nc = 07:32:00\nd = 00:00:00.000000001\n"},
    {"comments and blank lines are dropped", "# top\n\na = 1 # end\n\n# more\n", "a = 1\n"},
};

TEST(CanonicalWriter, WritesEachFormInTheOneCanonicalForm) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canonical(c.input), c.expected);
    EXPECT_EQ(canonical(c.expected), c.expected) << "not a fixed point";
  }
}

TEST(CanonicalWriter, EqualTreesGiveEqualBytesWhateverTheirHistory) {
  // The same tree, written four ways.
  const char* forms[] = {
      "[server]\nport = 0x1F90\nname = 'x'\n[server.tls]\non = true\n",
      "server = { name = \"x\", port = 8080, tls = { on = true } }\n",
      "server.tls.on = true\nserver.name = \"\"\"x\"\"\"\nserver.port = 8_080\n",
      "[server.tls]\non = true\n[server]\nport = +8080\nname = '''x'''\n",
  };
  const std::string first = canonical(forms[0]);
  for (const char* f : forms) EXPECT_EQ(canonical(f), first) << f;

  // Built in memory, keys inserted in opposite orders.
  Table a;
  a.insert_or_assign("z", 1);
  a.insert_or_assign("a", toml::array{1.5, "s"});
  Table b;
  b.insert_or_assign("a", toml::array{1.5, "s"});
  b.insert_or_assign("z", 1);
  EXPECT_EQ(writeToml(a).value(), writeToml(b).value());
  EXPECT_EQ(writeToml(a).value(), "a = [1.5, \"s\"]\nz = 1\n");
}

TEST(CanonicalWriter, FloatsReadBackBitForBit) {
  const double values[] = {0.1,
                           1.0 / 3.0,
                           -2.5e-300,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           123456789012345678.0,
                           -0.0,
                           1e16};
  for (const double v : values) {
    Table t;
    t.insert_or_assign("f", v);
    const std::string text = writeToml(t).value();
    Result<Table> back = parseToml(text);
    ASSERT_TRUE(back.ok()) << text;
    const toml::value<double>* f = back->get_as<double>("f");
    ASSERT_NE(f, nullptr) << text << " did not read back as a float";
    EXPECT_EQ(f->get(), v) << text;
    EXPECT_EQ(std::signbit(f->get()), std::signbit(v)) << text;
  }
}

TEST(CanonicalWriter, RefusesWhatTomlCannotHold) {
  struct Bad {
    const char* name;
    Table table;
  };
  Table deep;
  {
    Table* at = &deep;
    for (int i = 0; i <= kMaxDepth; ++i) {
      at->insert_or_assign("d", Table{});
      at = at->get_as<toml::table>("d");
    }
  }
  std::vector<Bad> cases;
  cases.push_back({"invalid UTF-8 string", Table{{"a", "\xC3\x28"}}});
  cases.push_back({"invalid UTF-8 key", Table{{"\xFF", 1}}});
  cases.push_back({"impossible date", Table{{"d", toml::date{2023, 2, 29}}}});
  cases.push_back({"impossible time", Table{{"t", toml::time{24, 0, 0}}}});
  cases.push_back({"impossible offset", Table{{"t", toml::date_time{toml::date{2020, 1, 1}, toml::time{}, toml::time_offset{24, 0}}}}});
  cases.push_back({"nesting past the limit", std::move(deep)});
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> out = writeToml(c.table);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message(), "无法生成配置，未修改");
  }
  EXPECT_TRUE(writeToml(Table{{"d", toml::date{2024, 2, 29}}}).ok());
}

TEST(CanonicalWriter, WritesNoByteOrderMarkAndEndsLinesWithLf) {
  EXPECT_EQ(canonical("a = 1\r\nb = \"x\"\r\n"), "a = 1\nb = \"x\"\n");
  // A key that is the mark itself is quoted, so the text never begins with the raw mark.
  EXPECT_EQ(canonical("\"\\uFEFF\" = 1\n"), "\"\xEF\xBB\xBF\" = 1\n");
}

TEST(CanonicalWriter, WriteEntryIsTheOneKeyTable) {
  toml::value<int64_t> v(16);
  EXPECT_EQ(writeEntry("v", &v).value(), "v = 16\n");
  EXPECT_EQ(writeEntry("v", nullptr).value(), "");
  Table t{{"b", 1}, {"a", 2}};
  EXPECT_EQ(writeEntry("value", &t).value(), "[value]\na = 2\nb = 1\n");
}

}  // namespace
}  // namespace orvel::config
