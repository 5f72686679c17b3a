// The strict JSON reader, compaction and quoting that the catalog rewrite stands on.
#include <gtest/gtest.h>

#include "core/json.h"

namespace orvel::json {
namespace {

TEST(JsonText, WholeAcceptsOnlyStrictJson) {
  const char* valid[] = {
      "0", "-0", "1.5e+10", "-12.0E-3", "12345678901234567890", "true", "false", "null", R"("")",
      R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")", "\"\xe4\xbd\xa0\xf0\x9f\x98\x80\"", " [ ] ", "{}",
      R"({"a":[1,{"b":null}],"a":2})", "[[[[[]]]]]",
  };
  for (const char* text : valid) EXPECT_TRUE(whole(text)) << text;
  const std::string invalid[] = {
      "", " ", "01", "1.", ".5", "1e", "+1", "-", "tru", "nul", "True", "NaN", "[1,]", "{\"a\":1,}", "{a:1}",
      "{\"a\" 1}", "[1 2]", "\"abc", R"("\x")", R"("\u12")", R"("\ud800")", R"("\udc00x")", R"("\ud800\u0041")",
      "\"a\tb\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe4\xbd\"",
      "1 2", "{} x", "[", "]", "{\"a\":1", std::string("\"a\0b\"", 5),
  };
  for (const auto& text : invalid) EXPECT_FALSE(whole(text)) << text;
}

TEST(JsonText, DeepNestingDoesNotExhaustTheStack) {
  const std::size_t depth = 1000000;
  EXPECT_TRUE(whole(std::string(depth, '[') + std::string(depth, ']')));
  EXPECT_FALSE(whole(std::string(depth, '[') + std::string(depth - 1, ']')));
}

TEST(JsonText, StringsDecode) {
  std::string out;
  Reader r(R"("a\u00e9\ud83d\ude00\n\"\/")");
  ASSERT_TRUE(r.string(&out));
  EXPECT_EQ(out, "a\xc3\xa9\xf0\x9f\x98\x80\n\"/");
}

TEST(JsonText, ObjectsGiveDecodedNamesAndRawValues) {
  std::vector<std::pair<std::string, std::string>> seen;
  Reader r(R"( { "a" : [ 1 , 2 ] , "b\u0031" : "x y" , "a" : 1.0 } )");
  ASSERT_TRUE(r.object([&](const std::string& name, std::string_view raw) {
    seen.emplace_back(name, std::string(raw));
    return true;
  }));
  const std::vector<std::pair<std::string, std::string>> want = {{"a", "[ 1 , 2 ]"}, {"b1", "\"x y\""}, {"a", "1.0"}};
  EXPECT_EQ(seen, want);
}

TEST(JsonText, CompactKeepsStringsAndSpellings) {
  const std::pair<const char*, const char*> cases[] = {
      {" { \"a b\" : [ 1.0 , 1e2 ,\n\t-0 ] , \"c\\\" d\" : \" \\\\\" } ", R"({"a b":[1.0,1e2,-0],"c\" d":" \\"})"},
      {"[ \"\\\\\" , \"x\" ]", R"(["\\","x"])"},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    compact(in, out);
    EXPECT_EQ(out, want) << in;
  }
}

TEST(JsonText, QuoteEscapesOnlyWhatMustBe) {
  std::string out;
  quote(std::string("a\"\\/\x01\n\xe4\xbd\xa0", 9), out);
  EXPECT_EQ(out, "\"a\\\"\\\\/\\u0001\\n\xe4\xbd\xa0\"");
  EXPECT_TRUE(whole(out));
}

TEST(JsonText, FirstValueEndsAtTheClosingBracket) {
  struct Case {
    std::vector<std::string> pieces;
    int donePiece;  // the piece after which the first value has ended, or -1
  };
  const Case cases[] = {
      {{"{\"a\":", "[1,2]", "}", "tail"}, 2},
      {{"  [\"]\",", "\"\\\"]\"", "]"}, 2},
      {{"{\"a\":\"}\\\\\"", "}"}, 1},
      {{"\"{}\"", "more"}, -1},
      {{"123", "456"}, -1},
      {{"{", "{}"}, -1},
  };
  for (const auto& c : cases) {
    FirstValue f;
    int done = -1;
    for (std::size_t i = 0; i < c.pieces.size() && done < 0; ++i) {
      if (f.feed(c.pieces[i])) done = static_cast<int>(i);
    }
    EXPECT_EQ(done, c.donePiece) << c.pieces[0];
  }
}

}  // namespace
}  // namespace orvel::json
