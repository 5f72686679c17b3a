// The pinned field set on documents read from TOML text, checked through the canonical text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/codex.h"
#include "config/key_path.h"
#include "config/parse_or_fail.h"
#include "config/toml_text.h"
#include "pin/pin_fields.h"
#include "platform/paths.h"

namespace orvel::pin {
namespace {

using config::Change;
using config::KeyPath;
using config::Table;
using config::Value;

#ifdef _WIN32
// The home holds a non-ASCII character and, in this branch, backslashes, so the values derived
// from it also exercise UTF-8 and characters that a basic TOML string has to escape.
const std::string kHome = "C:\\Users\\王\\.codex";
#else
const std::string kHome = "/home/王/.codex";
#endif
// Passed to pinFields as the state folder and also used to build the expected values, so the
// catalog and program paths are compared with paths joined in the same way.
const std::string kState = paths::join(kHome, "orvel-connect");

using test::parse;

std::string text(const Table& t) { return config::writeToml(t).value(); }
// A null node becomes "<absent>" instead of being dereferenced, so a missing value can be compared
// like a present one. Other nodes are written as an entry named v: a string gives `v = "x"`, a
// table gives a `[v]` header followed by its keys.
std::string text(const toml::node* v) { return v ? config::writeEntry("v", v).value() : std::string("<absent>"); }
std::string text(const Value& v) { return text(v.get()); }

Value str(std::string s) { return Value(toml::value<std::string>(std::move(s))); }

// An empty key still leaves its place: {"profiles", "", "model"} gives "profiles..model". Dots
// inside a key are not escaped, so {"a.b"} and {"a", "b"} would look alike.
std::string joined(const KeyPath& p) {
  std::string out;
  for (const auto& k : p) out += (out.empty() ? "" : ".") + k;
  return out;
}

// Order and duplicates are kept, so comparing this list checks the sequence of the edits and not
// just which paths were touched.
std::vector<std::string> pathsOf(const std::vector<Change>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(joined(c.Path));
  return out;
}

// The paths that pinning one scope edits, with and without its own provider entry.
std::vector<std::string> scopePaths(const std::string& prefix, bool provider) {
  // `prefix` goes straight before each key, so it must be empty for the root or end with a dot:
  // "profiles.b." gives "profiles.b.model_provider".
  std::vector<std::string> out;
  // This is the order expected from pinFields, and tests below index results by it: within a
  // scope, 0 is model_provider, 1 is model, and the provider entry, where there is one, is 6.
  for (const char* k : {"model_provider", "model", "model_catalog_json", "service_tier", "model_reasoning_effort",
                        "log_dir"}) {
    out.push_back(prefix + k);
  }
  if (provider) out.push_back(prefix + "model_providers.orvel-connect");
  return out;
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// With nothing in the document, each record must say that the key did not exist. That gives the
// base count used further down: six plain values and one provider entry for the root.
TEST(PinFields, AnEmptyDocumentGetsSevenNewValues) {
  Table doc;
  auto r = pinFields(doc, kHome, kState, {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(pathsOf(*r), scopePaths("", true));
  for (const Change& c : *r) {
    SCOPED_TRACE(joined(c.Path));
    EXPECT_FALSE(c.Existed);
    EXPECT_TRUE(c.Before.absent());
    // After is compared with what the document now holds at that path, so the record and the edit
    // cannot disagree.
    EXPECT_EQ(text(c.After), text(config::valueAtPath(doc, c.Path).value));
  }
  EXPECT_EQ(text(doc.get("model")), "v = \"gpt-6.2-astra\"\n");
  EXPECT_EQ(text(doc.get("model_provider")), "v = \"orvel-connect\"\n");
  EXPECT_EQ(text(doc.get("service_tier")), "v = \"default\"\n");
  EXPECT_EQ(text(doc.get("model_reasoning_effort")), "v = \"high\"\n");
  EXPECT_EQ(text(doc.get("model_catalog_json")), text(str(paths::join(kState, "models.json"))));
  EXPECT_EQ(text(doc.get("log_dir")), text(str(paths::join(kHome, "log"))));
  EXPECT_EQ(text(config::valueAtPath(doc, {"model_providers", "orvel-connect"}).value),
            text(codex::pinProvider(kState)));
  const auto* entry = config::valueAtPath(doc, {"model_providers", "orvel-connect", "auth", "command"}).value;
  // The pointer must be checked before the next line reads through it; value_or then turns a node
  // of another type into an empty string, which fails the comparison without crashing.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value_or(std::string()), paths::join(kState, "orvel-pin-1.2.0.exe"));
}

// The second pass is given no earlier changes, so it records the values set by the first pass as
// Before, and these must equal After. The sources include a string in place of profiles, and
// model_providers as an empty table, a number and a string.
TEST(PinFields, PinningTwiceChangesNothing) {
  const char* documents[] = {
      "",
      "model = 'o3'\n[model_providers.other]\nname = 'x'\n",
      "profiles = 'text'\n",
      "[profiles.b]\nmodel = 'y'\n[profiles.a.model_providers]\n[profiles.c]\nmodel_providers = 3\n",
      "model_providers = 'string'\n[mcp_servers.x]\ncommand = 'y'\n",
  };
  for (const char* source : documents) {
    SCOPED_TRACE(source);
    Table doc = parse(source);
    ASSERT_TRUE(pinFields(doc, kHome, kState, {}).ok());
    const std::string once = text(doc);
    auto again = pinFields(doc, kHome, kState, {});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(text(doc), once);
    for (const Change& c : *again) {
      SCOPED_TRACE(joined(c.Path));
      EXPECT_TRUE(c.Existed);
      EXPECT_TRUE(config::equalValue(c.Before, c.After));
    }
    // And the text read back pins to itself too.
    Table reread = parse(once);
    ASSERT_TRUE(pinFields(reread, kHome, kState, {}).ok());
    EXPECT_EQ(text(reread), once);
  }
}

// Names sort by their UTF-8 bytes, not by place in the document or by alphabet: the empty name
// comes first, then B (0x42), a (0x61), b (0x62) and 工作, whose first byte is 0xE5. Only profile a
// has a model_providers key, so only a gets a seventh path.
TEST(PinFields, ProfilesInByteOrderAfterTheRoot) {
  Table doc = parse(
      "[profiles.b]\nmodel = 'y'\n"
      "[profiles.a]\nmodel_providers = {mine = {name = 'M'}}\n"
      "[profiles.B]\n"
      "[profiles.'工作']\n"
      "[profiles.'']\n");
  auto r = pinFields(doc, kHome, kState, {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(pathsOf(*r), concat({scopePaths("", true), scopePaths("profiles..", false),
                                 scopePaths("profiles.B.", false), scopePaths("profiles.a.", true),
                                 scopePaths("profiles.b.", false), scopePaths("profiles.工作.", false)}));
  // A profile's own provider entry; its other providers stay.
  EXPECT_EQ(text(config::valueAtPath(doc, {"profiles", "a", "model_providers", "orvel-connect"}).value),
            text(codex::pinProvider(kState)));
  EXPECT_EQ(text(config::valueAtPath(doc, {"profiles", "a", "model_providers", "mine", "name"}).value),
            "v = \"M\"\n");
  // A profile without its own model_providers must not be given one by the pin.
  EXPECT_FALSE(config::valueAtPath(doc, {"profiles", "b", "model_providers"}).exists);
  // The profile's earlier model is recorded.
  const Change& bModel = (*r)[7 + 6 + 6 + 7 + 1];
  // The index skips 7 root paths, 6 of the empty name, 6 of B and 7 of a; 26 is then
  // model_provider of b and 27 its model. It has to change with the number of pinned keys.
  EXPECT_EQ(joined(bModel.Path), "profiles.b.model");
  EXPECT_TRUE(bModel.Existed);
  EXPECT_EQ(text(bModel.Before), "v = \"y\"\n");
}

TEST(PinFields, AUsersOwnKeysSurvive) {
  const std::string source =
      "approval_policy = 'never'\n"
      "model = 'o3'\n"
      "[model_providers.other]\nname = 'Other'\nbase_url = 'https://x'\n"
      "[model_providers.orvel-connect]\nname = 'old'\nextra = 1\n"
      "[mcp_servers.files]\ncommand = 'npx'\nargs = ['a', 'b']\n"
      "[projects.'/p']\ntrust_level = 'trusted'\n"
      "[profiles.w]\nsandbox_mode = 'read-only'\nforced_login_method = 'api'\n";
  Table doc = parse(source);
  auto r = pinFields(doc, kHome, kState, {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  for (const KeyPath& kept : std::vector<KeyPath>{{"approval_policy"},
                                                  {"model_providers", "other", "base_url"},
                                                  {"mcp_servers", "files", "args"},
                                                  {"projects", "/p", "trust_level"},
                                                  {"profiles", "w", "sandbox_mode"},
                                                  {"profiles", "w", "forced_login_method"}}) {
    SCOPED_TRACE(joined(kept));
    // The table parsed here is a temporary. The pointer looked up in it is usable because text()
    // copies the value into a string before the full expression ends; keeping the pointer in a
    // variable would leave it dangling.
    EXPECT_EQ(text(config::valueAtPath(doc, kept).value), text(config::valueAtPath(parse(source), kept).value));
  }
  // The provider entry is replaced whole: the old one's extra key goes, and is in the record.
  EXPECT_FALSE(config::valueAtPath(doc, {"model_providers", "orvel-connect", "extra"}).exists);
  // The provider entry follows the six plain values of the root, hence index 6.
  const Change& provider = (*r)[6];
  EXPECT_EQ(joined(provider.Path), "model_providers.orvel-connect");
  EXPECT_TRUE(provider.Existed);
  // The keys come out sorted, extra before name, although the source has name first, because a
  // toml++ table orders its keys.
  EXPECT_EQ(text(provider.Before), "[v]\nextra = 1\nname = \"old\"\n");
  EXPECT_EQ(text((*r)[1].Before), "v = \"o3\"\n");
}

// Earlier changes come first in the result and the newly pinned paths follow. A change below a
// profile that is gone is dropped, unless an earlier change removed the whole profiles table; a
// change of the profile itself, such as profiles.gone, stays.
TEST(PinFields, EarlierChanges) {
  struct Case {
    const char* name;
    const char* document;
    std::vector<Change> earlier;
    std::vector<std::string> kept;  // the earlier paths that start the result
    std::size_t total;
  };
  // Before and Existed are the same in each case; the path and After are what vary. An empty
  // Value() as After stands for a removal.
  const auto c = [](KeyPath p, Value after) { return Change{std::move(p), str("before"), true, std::move(after)}; };
  // Each total is the kept changes plus the new paths. The second case keeps 3 of 4, then adds 7
  // for the root and 5 for profile here, whose model is already recorded: 3 + 7 + 5 = 15.
  const Case cases[] = {
      {"kept in order", "", {c({"zeta"}, str("1")), c({"alpha"}, Value())}, {"zeta", "alpha"}, 9},
      {"a gone profile's changes are dropped", "[profiles.here]\n",
       {c({"profiles", "gone", "model"}, str("x")), c({"profiles", "here", "model"}, str("x")),
        c({"profiles", "gone"}, str("x")), c({"other", "gone", "model"}, str("x"))},
       {"profiles.here.model", "profiles.gone", "other.gone.model"},
       15},  // the profile that is still there adds five paths of its own beside its model
      {"no profiles at all", "",
       {c({"profiles", "gone", "model"}, str("x")), c({"profiles", "gone", "a", "b"}, str("x"))}, {}, 7},
      {"profiles not a table", "profiles = 1\n", {c({"profiles", "gone", "model"}, str("x"))}, {}, 7},
      {"kept when the migration removes profiles", "",
       {c({"profiles", "gone", "model"}, str("x")), c({"profile"}, Value()), c({"profiles"}, Value())},
       {"profiles.gone.model", "profile", "profiles"}, 10},
      {"a profiles change that sets a value does not count as the removal", "",
       {c({"profiles", "gone", "model"}, str("x")), c({"profiles"}, str("x"))}, {"profiles"}, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Table doc = parse(k.document);
    auto r = pinFields(doc, kHome, kState, k.earlier);
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::vector<std::string> got = pathsOf(*r);
    // Cuts the result to the length of `kept`, so only its start is compared. The min keeps a
    // short result from being padded with empty strings. Where `kept` is empty, the total below
    // shows that nothing earlier survived.
    got.resize(std::min(got.size(), k.kept.size()));
    EXPECT_EQ(got, k.kept);
    EXPECT_EQ(r->size(), k.total);
  }
}

// The earlier record keeps its place at the front and its Before of "o3", not the "x" now in the
// document, while After moves to the new value. The count stays 7: this one and the six other root
// paths.
TEST(PinFields, AnEarlierChangeOfAPinnedPathIsNotDuplicated) {
  Table doc = parse("model = 'x'\n");
  std::vector<Change> earlier{Change{{"model"}, str("o3"), true, str("x")}};
  auto r = pinFields(doc, kHome, kState, earlier);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 7u);
  EXPECT_EQ(joined((*r)[0].Path), "model");
  EXPECT_EQ(text((*r)[0].Before), "v = \"o3\"\n");
  EXPECT_TRUE((*r)[0].Existed);
  EXPECT_EQ(text((*r)[0].After), "v = \"gpt-6.2-astra\"\n");
  EXPECT_EQ(joined((*r)[1].Path), "model_provider");
}

TEST(PinFields, Refusals) {
  struct Case {
    const char* document;
    const char* error;  // "" for success
  };
  // Only the exact string 'chatgpt' refuses, at the root or in a profile: other capitals, a
  // trailing space or an array pass. A profiles value that is not a table passes too, but a
  // profile inside a profiles table must itself be a table.
  const Case cases[] = {
      {"forced_login_method = 'chatgpt'\n", "配置强制 ChatGPT 登录，未绕过此限制"},
      {"[profiles.a]\n[profiles.b]\nforced_login_method = 'chatgpt'\n", "配置强制 ChatGPT 登录，未绕过此限制"},
      {"forced_login_method = 'ChatGPT'\n[profiles.a]\nforced_login_method = 'chatgpt '\n", ""},
      {"forced_login_method = ['chatgpt']\n", ""},
      {"profiles = 'text'\n", ""},
      {"profiles = {a = 'text'}\n", "profile 格式异常"},
      {"[profiles.a]\nmodel = 'x'\n[[profiles.b]]\nmodel = 'y'\n", "profile 格式异常"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.document);
    Table doc = parse(k.document);
    const std::string before = text(doc);
    auto r = pinFields(doc, kHome, kState, {});
    if (*k.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), k.error);
      // In the last case profile a is well formed and sorts before the bad b, yet even a and the
      // root must be unchanged, so the shape of the profiles has to be checked before the first
      // edit.
      if (std::string(k.error) == "profile 格式异常") {
        EXPECT_EQ(text(doc), before) << "nothing may be set";
      }
    } else {
      EXPECT_TRUE(r.ok()) << r.error().message();
    }
  }
}

// There is no profile to enter, so the string is left as it was and just the seven root paths are
// recorded.
TEST(PinFields, ProfilesAsAStringPinsTheRootOnly) {
  Table doc = parse("profiles = 'text'\n");
  auto r = pinFields(doc, kHome, kState, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(pathsOf(*r), scopePaths("", true));
  EXPECT_EQ(text(doc.get("profiles")), "v = \"text\"\n");
}

// A model_providers that is not a table cannot hold the entry, so it gives way to a new table with
// that one entry. In a profile the key counts as its own provider setting even when it is a
// string.
TEST(PinFields, AStringModelProvidersBecomesATable) {
  Table doc = parse("model_providers = 'x'\n[profiles.p]\nmodel_providers = 'y'\n");
  auto r = pinFields(doc, kHome, kState, {});
  ASSERT_TRUE(r.ok());
  const auto* root = doc.get_as<toml::table>("model_providers");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->size(), 1u);
  EXPECT_TRUE(root->contains("orvel-connect"));
  const auto* profile = config::valueAtPath(doc, {"profiles", "p", "model_providers"}).value;
  ASSERT_NE(profile, nullptr);
  ASSERT_TRUE(profile->is_table());
  EXPECT_EQ(profile->as_table()->size(), 1u);
  // The record of the entry itself: the key did not exist (a string stood on the way).
  EXPECT_FALSE((*r)[6].Existed);
}

TEST(PinFields, TenThousandProfiles) {
  std::string source;
  for (int i = 0; i < 10000; ++i) source += "[profiles.p" + std::to_string(i) + "]\nmodel = 'm'\n";
  Table doc = parse(source);
  auto r = pinFields(doc, kHome, kState, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 7u + 10000u * 6u);
  // Each profile takes six paths after the root's seven, so the profiles start at 7, 13 and 19.
  // The third is p10 and not p2, because byte order puts "p10" before "p2".
  EXPECT_EQ(joined((*r)[7].Path), "profiles.p0.model_provider");
  EXPECT_EQ(joined((*r)[13].Path), "profiles.p1.model_provider");
  EXPECT_EQ(joined((*r)[19].Path), "profiles.p10.model_provider");
}

}  // namespace
}  // namespace orvel::pin
