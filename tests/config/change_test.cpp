// The change log and the receipt form of change lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/change.h"
#include "config/parse_or_fail.h"
#include "config/toml_text.h"

namespace orvel::config {
namespace {

using test::parse;

std::string canonical(const Table& t) { return writeToml(t).value(); }
std::string text(const Value& v) { return writeEntry("v", v.get()).value(); }

Value str(const char* s) { return Value(toml::value<std::string>(s)); }

// One edit through the log: the value set, or the key removed when the value is absent.
void edit(ChangeLog& log, Table& doc, const KeyPath& path, const Value& value) {
  if (value) {
    log.set(doc, path, *value);
  } else {
    log.remove(doc, path);
  }
}

// One edit applied to a document: the document after it and the record it leaves.
TEST(ChangeLog, AppliesAndRecordsEachKindOfEdit) {
  struct Case {
    const char* name;
    const char* document;
    KeyPath path;
    Value value;
    const char* after;  // canonical document afterwards
    bool existed;
    const char* before;  // canonical {"v": Before}
  };
  const std::vector<Case> cases = {
      {"set a new key", "a = 1\n", {"b"}, str("x"), "a = 1\nb = \"x\"\n", false, ""},
      {"replace a key", "a = 1\n", {"a"}, str("x"), "a = \"x\"\n", true, "v = 1\n"},
      {"remove a key", "a = 1\nb = 2\n", {"a"}, Value(), "b = 2\n", true, "v = 1\n"},
      {"remove a missing key", "a = 1\n", {"b"}, Value(), "a = 1\n", false, ""},
      {"remove under a missing table", "a = 1\n", {"t", "k"}, Value(), "a = 1\n", false, ""},
      {"remove under a non-table", "t = 1\n", {"t", "k"}, Value(), "t = 1\n", false, ""},
      {"set creates the tables", "", {"a", "b"}, str("x"), "[a]\nb = \"x\"\n", false, ""},
      {"set replaces a non-table on the way", "a = 5\n", {"a", "b"}, str("x"), "[a]\nb = \"x\"\n", false, ""},
      {"set a table", "[t]\nold = 1\n", {"t"}, Value(parse("new = 2\n")), "[t]\nnew = 2\n", true, "[v]\nold = 1\n"},
      {"nested key in an existing table", "[t]\nk = 1\nj = 2\n", {"t", "k"}, Value(toml::value<int64_t>(9)),
       "[t]\nj = 2\nk = 9\n", true, "v = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table doc = parse(c.document);
    ChangeLog log;
    edit(log, doc, c.path, c.value);
    const std::vector<Change>& changes = log.records();
    EXPECT_EQ(canonical(doc), c.after);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Path, c.path);
    EXPECT_EQ(changes[0].Existed, c.existed);
    EXPECT_EQ(text(changes[0].Before), c.before);
    EXPECT_TRUE(equalValue(changes[0].After, c.value));
  }
}

TEST(ChangeLog, TheFirstRecordOfAPathKeepsTheOriginalValue) {
  Table doc = parse("model = 'old'\n");
  ChangeLog log;
  const std::vector<Change>& changes = log.records();
  log.set(doc, {"model"}, *str("first"));
  log.set(doc, {"other"}, *str("o"));
  log.set(doc, {"model"}, *str("second"));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].Path, KeyPath{"model"});
  EXPECT_TRUE(changes[0].Existed);
  EXPECT_EQ(text(changes[0].Before), "v = \"old\"\n");
  EXPECT_EQ(text(changes[0].After), "v = \"second\"\n");
  EXPECT_EQ(changes[1].Path, KeyPath{"other"});

  // Removing after setting keeps Before and makes After absent.
  log.remove(doc, {"model"});
  EXPECT_TRUE(changes[0].After.absent());
  EXPECT_EQ(text(changes[0].Before), "v = \"old\"\n");
  EXPECT_EQ(canonical(doc), "other = \"o\"\n");
}

TEST(ChangeLog, RecordsAndDocumentShareNothing) {
  Table doc = parse("[t]\nlist = [1]\n");
  ChangeLog log;
  const std::vector<Change>& changes = log.records();
  Value value(toml::table{{"list", toml::array{2}}});
  log.set(doc, {"t"}, *value);
  // Mutate the document, and the value given, after the edit.
  doc["t"]["list"].as_array()->push_back(3);
  value.get()->as_table()->insert_or_assign("extra", 1);
  EXPECT_EQ(text(changes[0].Before), "[v]\nlist = [1]\n");
  EXPECT_EQ(text(changes[0].After), "[v]\nlist = [2]\n");
  EXPECT_EQ(canonical(doc), "[t]\nlist = [2, 3]\n");
}

// The value given may live inside the document itself, on the path being edited: the edit must
// not free it before it is read (the sanitizer build sees a read after free).
TEST(ChangeLog, AValueFromTheSamePathOfTheDocument) {
  const struct {
    const char* name;
    const char* document;
    KeyPath from;  // where the value lives in the document
    KeyPath path;  // the path edited
    const char* after;
    const char* recorded;  // canonical {"v": After}
  } cases[] = {
      {"a scalar moved under itself", "a = 5\n", {"a"}, {"a", "b"}, "[a]\nb = 5\n", "v = 5\n"},
      {"a table put inside itself", "[t]\nk = 1\n", {"t"}, {"t", "copy"}, "[t]\nk = 1\n\n[t.copy]\nk = 1\n",
       "[v]\nk = 1\n"},
      {"a child replaces its parent", "[t]\nk = 'x'\n", {"t", "k"}, {"t"}, "t = \"x\"\n", "v = \"x\"\n"},
      {"a value replaces itself", "a = [1, 2]\n", {"a"}, {"a"}, "a = [1, 2]\n", "v = [1, 2]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table doc = parse(c.document);
    ChangeLog log;
    const std::vector<Change>& changes = log.records();
    const toml::node* inside = valueAtPath(doc, c.from).value;
    ASSERT_NE(inside, nullptr);
    log.set(doc, c.path, *inside);
    EXPECT_EQ(canonical(doc), c.after);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(text(changes[0].After), c.recorded);
  }
}

// A path is one record whatever its keys hold: a key with a NUL in it is not the two keys it
// would join.
TEST(ChangeLog, PathsThatJoinAlikeAreApart) {
  Table doc = parse("\"a\\u0000b\" = 1\n[a]\nb = 2\n");
  ChangeLog log;
  log.set(doc, {std::string("a\0b", 3)}, *str("x"));
  log.set(doc, {"a", "b"}, *str("y"));
  const std::vector<Change>& changes = log.records();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(text(changes[0].Before), "v = 1\n");
  EXPECT_EQ(text(changes[1].Before), "v = 2\n");
  EXPECT_EQ(text(changes[1].After), "v = \"y\"\n");
}

TEST(ChangeList, RoundTripsThroughTheReceiptForm) {
  Table doc = parse("a = 0x10\n[t]\nk = [1.0, 'x']\n");
  ChangeLog log;
  log.remove(doc, {"a"});                          // Before only
  log.set(doc, {"new", "key"}, *str("v"));         // After only
  log.set(doc, {"t", "k"}, parse("x = 1\n"));      // both, a table After
  log.remove(doc, {"gone"});                       // neither
  const std::vector<Change>& changes = log.records();

  Table receipt;
  putChanges(receipt, "Changes", changes);
  const std::string written = writeToml(receipt).value();
  Result<Table> back = parseToml(written);
  ASSERT_TRUE(back.ok()) << written;
  Result<std::vector<Change>> read = readChanges(*back, "Changes");
  ASSERT_TRUE(read.ok()) << read.error().message();
  ASSERT_EQ(read->size(), changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*read)[i].Path, changes[i].Path);
    EXPECT_EQ((*read)[i].Existed, changes[i].Existed);
    EXPECT_EQ((*read)[i].Before.absent(), changes[i].Before.absent());
    EXPECT_EQ((*read)[i].After.absent(), changes[i].After.absent());
    EXPECT_TRUE(equalValue((*read)[i].Before, changes[i].Before));
    EXPECT_TRUE(equalValue((*read)[i].After, changes[i].After));
  }
  // Absent values are left out of the tables.
  const toml::array& list = *back->get_as<toml::array>("Changes");
  EXPECT_FALSE(list[0].as_table()->contains("After"));
  EXPECT_FALSE(list[1].as_table()->contains("Before"));
  EXPECT_FALSE(list[3].as_table()->contains("Before"));
  EXPECT_FALSE(list[3].as_table()->contains("After"));
  EXPECT_EQ(writeToml(*back).value(), written);
}

TEST(ChangeList, ReadsWhatAnyWriterMayProduceAndRefusesWrongTypes) {
  struct Case {
    const char* text;
    bool ok;
    std::size_t count;
  };
  const Case cases[] = {
      {"", true, 0},                                                            // missing list
      {"Changes = []\n", true, 0},
      {"Changes = [{Path = ['a'], Existed = true, Before = {x = 1}}]\n", true, 1},  // inline form
      {"[[Changes]]\nPath = ['a', 'b']\n", true, 1},                           // Existed missing: false
      {"Changes = 1\n", false, 0},
      {"Changes = [1]\n", false, 0},
      {"[[Changes]]\nExisted = true\n", false, 0},                             // no Path
      {"[[Changes]]\nPath = []\nExisted = true\n", false, 0},
      {"[[Changes]]\nPath = 'a'\nExisted = true\n", false, 0},
      {"[[Changes]]\nPath = ['a', 1]\nExisted = true\n", false, 0},
      {"[[Changes]]\nPath = ['a']\nExisted = 'yes'\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::vector<Change>> read = readChanges(parse(c.text), "Changes");
    ASSERT_EQ(read.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(read->size(), c.count);
    }
  }
  Result<std::vector<Change>> defaults = readChanges(parse("[[Changes]]\nPath = ['a', 'b']\n"), "Changes");
  ASSERT_TRUE(defaults.ok());
  EXPECT_FALSE((*defaults)[0].Existed);
  EXPECT_TRUE((*defaults)[0].Before.absent());
  EXPECT_TRUE((*defaults)[0].After.absent());
}

}  // namespace
}  // namespace orvel::config
