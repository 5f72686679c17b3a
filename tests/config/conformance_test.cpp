// The TOML 1.0 conformance suite: every valid file reads to the values of the tagged JSON beside
// it and survives the canonical round trip; every invalid file is refused.
//
// ORVEL_TOML_TEST names a copy of the suite (the folder holding tests/valid and tests/invalid).
// Two copies are used: the one Debian ships in golang-github-burntsushi-toml-dev, present on every
// machine that ran ./dev setup, and the newer one in shared/ beside the repository when it is
// there (ORVEL_TOML_TEST_OPTIONAL=1: a missing copy skips instead of failing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/read_config.h"
#include "config/toml_text.h"
#include "platform/paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel::config {
namespace {

// The messages these tests expect, as the user reads them.
constexpr char kConfigUnparsableText[] = "原 config.toml 无法解析，未修改；请先修复原配置";

using nlohmann::json;

std::string suiteRoot() {
  const char* root = std::getenv("ORVEL_TOML_TEST");
  return root ? test::hostPath(root) : std::string();
}

bool suiteOptional() {
  const char* optional = std::getenv("ORVEL_TOML_TEST_OPTIONAL");
  return optional && std::string(optional) == "1";
}

// Files of a copy without a TOML 1.0 list that test what TOML 1.1 added, left out by the rule the
// newer copy's list follows. Debian's copy (toml-test as of BurntSushi/toml 1.2.0) names the one
// such file in its own version table: the \e escape.
const std::set<std::string> kTomlOneOneOnly = {"valid/string/escape-esc.toml"};

// Expected values that Debian's older copy gets wrong and the newer copy has since corrected. The
// older valid/float/zero.json writes -0.0 and -0e0 as "0", dropping the sign; TOML 1.0 floats are
// IEEE 754 binary64, so both are negative zero, which toml++ keeps and the newer copy expects
// ("-0"). Each fix applies only while the file still holds the old value; every other key of the
// file is compared as written.
struct Fix {
  const char* file;
  const char* key;
  const char* was;
  const char* is;
};
constexpr Fix kFixes[] = {
    {"valid/float/zero.toml", "signed-neg", "0", "-0"},
    {"valid/float/zero.toml", "exponent-signed-neg", "0", "-0"},
};

json expectedValues(const std::string& name, json expected) {
  for (const Fix& f : kFixes) {
    if (name != f.file || !expected.contains(f.key)) continue;
    json& v = expected[f.key];
    if (v.is_object() && v.value("type", "") == "float" && v.value("value", "") == f.was) v["value"] = f.is;
  }
  return expected;
}

// The suite's files under `prefix` ("valid/" or "invalid/") that apply to TOML 1.0: the copy's
// list "tests/files-toml-1.0.0" when it has one, else every .toml file less the 1.1 ones above.
std::vector<std::string> listed(const std::string& root, const std::string& prefix) {
  std::vector<std::string> out;
  const std::string list = paths::join(root, "tests/files-toml-1.0.0");
  if (test::exists(list)) {
    std::istringstream lines(test::readAll(list));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind(prefix, 0) == 0 && line.size() > 5 && line.substr(line.size() - 5) == ".toml") out.push_back(line);
    }
    return out;
  }
  namespace fs = std::filesystem;
  const std::string tests = paths::join(root, "tests");
  const fs::path base(std::u8string(tests.begin(), tests.end()));
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(base / prefix, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".toml") continue;
    const std::u8string relative = it->path().lexically_relative(base).generic_u8string();
    const std::string name(relative.begin(), relative.end());
    if (!kTomlOneOneOnly.count(name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Date and time parts of an expected value, for comparison field by field.
struct When {
  std::optional<toml::date> date;
  std::optional<toml::time> time;
  std::optional<int> offsetMinutes;
};

std::optional<When> parseWhen(const std::string& text) {
  static const std::regex re(
      R"(^(?:(\d{4})-(\d{2})-(\d{2}))?[Tt ]?(?:(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?([Zz]|[+-]\d{2}:\d{2})?$)");
  std::smatch m;
  if (!std::regex_match(text, m, re)) return std::nullopt;
  When w;
  if (m[1].matched) {
    w.date = toml::date{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
  }
  if (m[4].matched) {
    std::string fraction = m[7].matched ? m[7].str() : "";
    fraction = (fraction + "000000000").substr(0, 9);
    w.time = toml::time{std::stoi(m[4]), std::stoi(m[5]), m[6].matched ? std::stoi(m[6]) : 0,
                        static_cast<std::uint32_t>(std::stoul(fraction))};
  }
  if (m[8].matched) {
    const std::string o = m[8];
    w.offsetMinutes = (o == "Z" || o == "z") ? 0
                                             : (o[0] == '-' ? -1 : 1) * (std::stoi(o.substr(1, 2)) * 60 + std::stoi(o.substr(4, 2)));
  }
  return w;
}

bool tagged(const json& j) {
  return j.is_object() && j.size() == 2 && j.contains("type") && j.contains("value") && j["type"].is_string() &&
         j["value"].is_string();
}

// Compares a node with the suite's tagged JSON; on a difference, says where.
bool same(const toml::node& n, const json& j, const std::string& at, std::string& why) {
  auto differ = [&](const std::string& what) {
    why = at + ": " + what;
    return false;
  };
  if (tagged(j)) {
    const std::string type = j["type"];
    const std::string value = j["value"];
    if (type == "string") {
      if (!n.is_string() || n.as_string()->get() != value) return differ("string");
      return true;
    }
    if (type == "integer") {
      if (!n.is_integer() || n.as_integer()->get() != std::stoll(value)) return differ("integer " + value);
      return true;
    }
    if (type == "float") {
      if (!n.is_floating_point()) return differ("not a float");
      const double want = std::strtod(value.c_str(), nullptr);
      const double got = n.as_floating_point()->get();
      if (std::isnan(want) ? !std::isnan(got) : (got != want || std::signbit(got) != std::signbit(want)))
        return differ("float " + value);
      return true;
    }
    if (type == "bool") {
      if (!n.is_boolean() || n.as_boolean()->get() != (value == "true")) return differ("bool");
      return true;
    }
    const std::optional<When> w = parseWhen(value);
    if (!w) return differ("unreadable expected date-time " + value);
    if (type == "datetime" || type == "datetime-local") {
      const toml::date_time* dt = n.as_date_time() ? &n.as_date_time()->get() : nullptr;
      if (!dt || !w->date || !w->time || dt->date != *w->date || dt->time != *w->time) return differ(type + " " + value);
      const bool hasOffset = dt->offset.has_value();
      if (hasOffset != (type == "datetime")) return differ("offset presence " + value);
      if (hasOffset && dt->offset->minutes != *w->offsetMinutes) return differ("offset " + value);
      return true;
    }
    if (type == "date-local") {
      if (!n.is_date() || !w->date || n.as_date()->get() != *w->date) return differ("date " + value);
      return true;
    }
    if (type == "time-local") {
      if (!n.is_time() || !w->time || n.as_time()->get() != *w->time) return differ("time " + value);
      return true;
    }
    return differ("unknown type " + type);
  }
  if (j.is_array()) {
    const toml::array* a = n.as_array();
    if (!a || a->size() != j.size()) return differ("array size");
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (!same(*a->get(i), j[i], at + "[" + std::to_string(i) + "]", why)) return false;
    }
    return true;
  }
  if (j.is_object()) {
    const toml::table* t = n.as_table();
    if (!t || t->size() != j.size()) return differ("table keys");
    for (const auto& [k, v] : j.items()) {
      const toml::node* child = t->get(k);
      if (!child) return differ("missing key " + k);
      if (!same(*child, v, at + "." + k, why)) return false;
    }
    return true;
  }
  return differ("unexpected JSON");
}

// The comparison itself must see every kind of difference, or the suite proves nothing.
TEST(ConformanceComparison, SeesDifferences) {
  struct Case {
    const char* toml;
    const char* json;
    bool same;
  };
  const Case cases[] = {
      {"a = 1", R"({"a": {"type": "integer", "value": "1"}})", true},
      {"a = 2", R"({"a": {"type": "integer", "value": "1"}})", false},
      {"a = 1.0", R"({"a": {"type": "integer", "value": "1"}})", false},
      {"a = -0.0", R"({"a": {"type": "float", "value": "0"}})", false},
      {"a = nan", R"({"a": {"type": "float", "value": "nan"}})", true},
      {"a = 'x'", R"({"a": {"type": "string", "value": "y"}})", false},
      {"a = 1979-05-27T07:32:00Z", R"({"a": {"type": "datetime", "value": "1979-05-27T07:32:00+00:00"}})", true},
      {"a = 1979-05-27T07:32:00Z", R"({"a": {"type": "datetime", "value": "1979-05-27T07:32:00+01:00"}})", false},
      {"a = 1979-05-27T07:32:00", R"({"a": {"type": "datetime", "value": "1979-05-27T07:32:00Z"}})", false},
      {"a = 07:32:00.5", R"({"a": {"type": "time-local", "value": "07:32:00.500"}})", true},
      {"a = 07:32:00.5", R"({"a": {"type": "time-local", "value": "07:32:00.6"}})", false},
      {"a = [1]", R"({"a": [{"type": "integer", "value": "1"}, {"type": "integer", "value": "1"}]})", false},
      {"a = 1\nb = 1", R"({"a": {"type": "integer", "value": "1"}})", false},
      {"t = {}", R"({"t": {}})", true},
      {"t = []", R"({"t": {}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    Result<Table> t = parseToml(c.toml);
    ASSERT_TRUE(t.ok());
    std::string why;
    EXPECT_EQ(same(*t, json::parse(c.json), "", why), c.same) << why;
  }
}

class Conformance : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = suiteRoot();
    ASSERT_FALSE(root_.empty()) << "ORVEL_TOML_TEST is not set";
    if (!test::exists(paths::join(root_, "tests/valid"))) {
      if (suiteOptional()) GTEST_SKIP() << "no conformance suite at " << root_;
      FAIL() << "conformance suite not found under " << root_
             << " (Debian package golang-github-burntsushi-toml-dev; ./dev setup installs it)";
    }
  }
  std::string root_;
};

TEST_F(Conformance, ValidFilesReadToTheExpectedValuesAndRoundTrip) {
  const std::vector<std::string> files = listed(root_, "valid/");
  ASSERT_GE(files.size(), 99u);  // Debian's copy holds 99 for TOML 1.0, the shared one 210
  int checked = 0;
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string path = paths::join(root_, "tests/" + name);
    const json expected = expectedValues(name, json::parse(test::readAll(path.substr(0, path.size() - 5) + ".json")));

    Result<ConfigDocument> read = readConfig(path, orvel::platform::systemDisk());
    ASSERT_TRUE(read.ok()) << read.error().message();
    std::string why;
    EXPECT_TRUE(same(read->table, expected, "", why)) << why;

    // Round trip: the canonical text reads back to the same values, and is a fixed point.
    Result<std::string> first = writeToml(read->table);
    ASSERT_TRUE(first.ok()) << first.error().message();
    Result<Table> again = parseToml(*first);
    ASSERT_TRUE(again.ok()) << again.error().message() << "\n" << *first;
    EXPECT_TRUE(same(*again, expected, "", why)) << why << "\n" << *first;
    Result<std::string> second = writeToml(*again);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*first, *second);
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(files.size()));
}

TEST_F(Conformance, InvalidFilesAreRefused) {
  const std::vector<std::string> files = listed(root_, "invalid/");
  ASSERT_GE(files.size(), 234u);  // Debian's copy holds 234, the shared one 499
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    Result<ConfigDocument> read = readConfig(paths::join(root_, "tests/" + name), orvel::platform::systemDisk());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), kConfigUnparsableText);
  }
}

}  // namespace
}  // namespace orvel::config
