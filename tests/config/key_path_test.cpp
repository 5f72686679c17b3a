// The walk through a document's tables by key path, and the lookup of a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/key_path.h"
#include "config/parse_or_fail.h"
#include "config/toml_text.h"

namespace orvel::config {
namespace {

using test::parse;

std::string text(const toml::node* value) { return writeEntry("v", value).value(); }
std::string canonical(const Table& t) { return writeToml(t).value(); }

TEST(ValueAtPath, DescendsThroughTablesOnly) {
  const Table doc = parse(
      "top = 1\n"
      "scalar = 'x'\n"
      "list = [{a = 1}]\n"
      "[t]\nint = 2\nempty = {}\n"
      "[t.u]\n\"Key\" = true\n");
  struct Case {
    KeyPath path;
    bool exists;
    const char* value;  // canonical text of {"v": value}, "" for absent
  };
  const Case cases[] = {
      {{"top"}, true, "v = 1\n"},
      {{"t", "int"}, true, "v = 2\n"},
      {{"t", "u", "Key"}, true, "v = true\n"},
      {{"t", "u", "key"}, false, ""},     // case-sensitive
      {{"t ", "int"}, false, ""},         // no trimming
      {{"t", "empty"}, true, "[v]\n"},
      {{"t", "u"}, true, "[v]\nKey = true\n"},
      {{"missing"}, false, ""},
      {{"missing", "deeper"}, false, ""},
      {{"scalar", "x"}, false, ""},       // a non-table on the way
      {{"list", "a"}, false, ""},         // never through an array
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    const Lookup found = valueAtPath(doc, c.path);
    EXPECT_EQ(found.exists, c.exists);
    EXPECT_EQ(found.value != nullptr, c.exists);
    EXPECT_EQ(text(found.value), c.value);
  }
}

// Each mode of the walk on each kind of thing on the way: the table reached (as TOML text, null
// for none) and the document afterwards.
TEST(TableAt, StopsOrCreatesAtWhatIsMissing) {
  const char* const document = "s = 'x'\nlist = [{a = 1}]\n[t]\nk = 1\n";
  struct Case {
    KeyPath tables;
    MissingTables missing;
    const char* reached;  // null: none
    const char* after;
  };
  const Case cases[] = {
      {{}, MissingTables::stop, document, document},
      {{"t"}, MissingTables::stop, "k = 1\n", document},
      {{"t"}, MissingTables::create, "k = 1\n", document},
      {{"n", "m"}, MissingTables::stop, nullptr, document},
      {{"n", "m"}, MissingTables::create, "", "s = 'x'\nlist = [{a = 1}]\n[t]\nk = 1\n[n.m]\n"},
      {{"s"}, MissingTables::stop, nullptr, document},
      {{"s"}, MissingTables::create, "", "list = [{a = 1}]\n[s]\n[t]\nk = 1\n"},
      {{"list"}, MissingTables::stop, nullptr, document},
      {{"list"}, MissingTables::create, "", "s = 'x'\n[list]\n[t]\nk = 1\n"},
      {{"t", "k", "j"}, MissingTables::create, "", "s = 'x'\nlist = [{a = 1}]\n[t.k.j]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.tables) + (c.missing == MissingTables::create ? " create" : " stop"));
    Table doc = parse(document);
    const Table* found = tableAt(doc, c.tables, c.missing);
    ASSERT_EQ(found != nullptr, c.reached != nullptr);
    if (found != nullptr) {
      EXPECT_EQ(canonical(*found), canonical(parse(c.reached)));
    }
    EXPECT_EQ(canonical(doc), canonical(parse(c.after)));
    // The read-only walk stops where the stopping one does, on the document as it was.
    if (c.missing == MissingTables::stop) {
      const Table untouched = parse(document);
      EXPECT_EQ(tableAt(untouched, c.tables) != nullptr, found != nullptr);
    }
  }
}

TEST(TablesOf, EveryElementButTheLast) {
  EXPECT_TRUE(tablesOf({}).empty());
  EXPECT_TRUE(tablesOf({"a"}).empty());
  const KeyPath path{"a", "b", "c"};
  const auto tables = tablesOf(path);
  EXPECT_EQ(KeyPath(tables.begin(), tables.end()), (KeyPath{"a", "b"}));
}

}  // namespace
}  // namespace orvel::config
