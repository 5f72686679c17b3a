// The depth bound: nesting up to the limit is read, deeper nesting is refused before the library
// recurses into it, and the pre-pass understands every form of TOML it must skip over.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/depth_scan.h"
#include "config/toml_text.h"

namespace orvel::config {
namespace {

// The depth of a tree as the pre-pass counts it: every table or array level is one.
int treeDepth(const toml::node& n) {
  int deepest = 0;
  if (const toml::table* t = n.as_table()) {
    for (const auto& [k, v] : *t) deepest = std::max(deepest, 1 + treeDepth(v));
  } else if (const toml::array* a = n.as_array()) {
    for (const toml::node& e : *a) deepest = std::max(deepest, 1 + treeDepth(e));
  }
  return deepest;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Documents nested `n` levels deep in each of the ways TOML allows.
struct Shape {
  const char* name;
  std::function<std::string(int)> make;
};

const Shape kShapes[] = {
    {"arrays", [](int n) { return "x = " + repeat("[", n - 1) + repeat("]", n - 1) + "\n"; }},
    {"inline tables", [](int n) { return "x = " + repeat("{a = ", n - 1) + "1" + repeat("}", n - 1) + "\n"; }},
    {"dotted key", [](int n) { return repeat("a.", n - 1) + "a = 1\n"; }},
    {"table header", [](int n) { return "[a" + repeat(".a", n - 2) + "]\nx = 1\n"; }},
    {"array-of-tables header", [](int n) { return "[[a" + repeat(".a", n - 3) + "]]\nx = 1\n"; }},
    {"header, dotted key and arrays", [](int n) {
       return "[a" + repeat(".a", n / 3 - 1) + "]\nb" + repeat(".b", n / 3 - 1) + " = " +
              repeat("[", n - 2 * (n / 3)) + repeat("]", n - 2 * (n / 3)) + "\n";
     }},
};

TEST(DepthBound, NestingAtTheLimitIsReadAndOneMoreIsRefused) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    const std::string atLimit = s.make(kMaxDepth);
    Result<Table> ok = parseToml(atLimit);
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    EXPECT_LE(treeDepth(*ok), kMaxDepth);
    EXPECT_GE(treeDepth(*ok), kMaxDepth - 1);
    EXPECT_TRUE(writeToml(*ok).ok());

    EXPECT_EQ(scanDepth(s.make(kMaxDepth + 1), kMaxDepth), DepthScan::tooDeep);
    EXPECT_FALSE(parseToml(s.make(kMaxDepth + 1)).ok());
    EXPECT_FALSE(parseToml(s.make(500000)).ok());
  }
}

// Text the pre-pass must step over without losing its place: depth-looking characters inside
// strings and comments, and every value form.
TEST(DepthBound, ThePrePassSkipsStringsCommentsAndValues) {
  const char* shallow[] = {
      "a = \"[[[[{{{{\"\nb = 1\n",
      "a = '[[[[ \" {{{'\n",
      "a = \"\"\"\n[[[[\n\\\"\"\"\"\"\"\nb = 1\n",
      "a = '''\n{{{{ '' '''''\nb = 1\n",
      "a = 1 # [[[[ {{{{\n",
      "# [a.a.a.a.a.a.a]\n",
      "\"a.a.a.a.a\" = 1\n'b.b.b.b' = 2\n",
      "[ a . \"b.c\" . 'd' ]\n",
      "[[ a . b ]]\n",
      "a = 1979-05-27 07:32:00Z\nb = [1979-05-27 07:32:00Z, 07:32:00]\n",
      "a = [ # comment [[[\n  1,\n  2, # {{{\n]\n",
      "a = { b.c = 1, d = [ { e = 'x' } ] }\n",
      "a = -inf\nb = +nan\nc = 0x1F\nd = 1_000.5e-3\ne = true\n",
      "a = 1\r\nb = [\r\n 2\r\n]\r\n",
  };
  for (const char* text : shallow) {
    SCOPED_TRACE(text);
    EXPECT_EQ(scanDepth(text, 6), DepthScan::fine);
    EXPECT_TRUE(parseToml(text).ok());
  }
}

TEST(DepthBound, ThePrePassStopsAtTextItCannotRead) {
  const char* broken[] = {"a = \"open\n", "= 1\n", "a 1\n", "[a\n", "a = [1, 2\n", "a = {b = 1\n", "a = 1 = 2\n"};
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    EXPECT_EQ(scanDepth(text, kMaxDepth), DepthScan::unsure);
    EXPECT_FALSE(parseToml(text).ok());
  }
}

}  // namespace
}  // namespace orvel::config
