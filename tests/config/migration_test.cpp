// Legacy profile migration on real files: the planned changes per file (paths, values, order)
// and every refusal with its message, nothing planned and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "config/migration.h"
#include "config/toml_text.h"
#include "platform/paths.h"
#include "support/doubles.h"
#include "support/temp_dir.h"

namespace orvel::config {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

fs::path native(const std::string& p) { return fs::path(std::u8string(p.begin(), p.end())); }

void put(const std::string& path, std::string_view text) {
  test::makeDir(paths::parent(path));
  test::writeAll(path, text);
}

std::string snapshot(const std::string& dir) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(native(dir), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    out += it->path().generic_string();
    if (it->is_regular_file(ec)) {
      out += ' ';
      out += test::readAll(it->path().string());
    }
    out += "\n";
  }
  return out;
}

// One change as text: "a.b = <canonical value>" or "a.b removed"; the value's text is that of
// {"v": value} without the "v = " in front.
std::string valueText(const Value& v) {
  const Result<std::string> entry = writeEntry("v", v.get());
  std::string_view t = entry.value();
  if (t.starts_with("v = ")) t.remove_prefix(4);
  while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  while (!t.empty() && t.front() == '\n') t.remove_prefix(1);
  return t == "[v]" ? "{}" : std::string(t);  // an empty table
}

std::string describe(const Change& c) {
  std::string path;
  for (const auto& k : c.Path) path += (path.empty() ? "" : ".") + k;
  return c.After ? path + " = " + valueText(c.After) : path + " removed";
}

using Planned = std::map<std::string, std::vector<std::string>>;  // file name in the home -> changes

struct Home {
  TempDir tmp;
  test::TestContext doubles;
  std::string home = tmp / "home";
  std::string file(const std::string& name) const { return paths::join(home, name); }
};

struct Case {
  const char* name;
  std::map<std::string, std::string> files;  // name in the home -> contents ("" config.toml included)
  Planned planned;                            // expected plan, by file name in the home
  std::string error;                          // "" for success; "@NAME：" in front means that file's path
  std::vector<std::string> list = {"config.toml"};  // the files handed in, by name in the home
};

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  Home h;
  test::makeDir(h.home);
  for (const auto& [name, text] : c.files) put(h.file(name), text);
  std::vector<std::string> files;
  for (const auto& n : c.list) files.push_back(h.file(n));
  const std::string before = snapshot(h.tmp.path());

  auto r = legacyMigrations(h.doubles.ctx, {h.home}, files);
  EXPECT_EQ(snapshot(h.tmp.path()), before) << "planning wrote something";
  if (c.error.empty()) {
    ASSERT_TRUE(r.ok()) << r.error().message();
    Planned got;
    for (const auto& [path, migration] : *r) {
      std::vector<std::string> changes;
      for (const Change& ch : migration.Changes) changes.push_back(describe(ch));
      got[path] = changes;
      // Before holds the file's bytes as read (empty for a file that is not there).
      const auto it = std::find_if(c.files.begin(), c.files.end(),
                                   [&](const auto& f) { return h.file(f.first) == path; });
      EXPECT_EQ(migration.Before, it == c.files.end() ? std::string() : it->second) << path;
    }
    Planned expected;
    for (const auto& [name, changes] : c.planned) expected[h.file(name)] = changes;
    EXPECT_EQ(got, expected);
  } else {
    ASSERT_FALSE(r.ok());
    std::string message = c.error;
    if (message[0] == '@') {
      const std::size_t colon = message.find("：");
      message = h.file(message.substr(1, colon - 1)) + message.substr(colon);
    }
    EXPECT_EQ(r.error().message(), message);
  }
}

const char kTypeConflict[] = "旧 profile 与现有字段类型冲突，未迁移";
const char kValueConflict[] = "旧 profile 与同名独立文件冲突，未覆盖；请先核对该 profile";
const char kNameInvalid[] = "旧 profile 名称不符合新版本规则，未迁移";
const char kNested[] = "旧 profile 包含无效或嵌套配置，未迁移";
const char kDefaultName[] = "旧默认 profile 名称无效，未迁移";
const char kDefaultMissing[] = "旧默认 profile 不存在或无效，未迁移";
const char kChatGpt[] = "配置强制 ChatGPT 登录，未绕过此限制";

TEST(LegacyMigrations, Plans) {
  const Case cases[] = {
      {"one embedded profile",
       {{"config.toml", "[profiles.work]\nmodel = 'x'\n"}},
       {{"work.config.toml", {"model = \"x\""}}, {"config.toml", {"profiles removed"}}}},
      {"the profile in force too",
       {{"config.toml", "profile = 'work'\nmodel = 'o3'\n[profiles.work]\nmodel = 'x'\n"}},
       {{"work.config.toml", {"model = \"x\""}},
        {"config.toml", {"model = \"x\"", "profile removed", "profiles removed"}}}},
      {"no legacy keys", {{"config.toml", "model = 'o3'\n"}}, {}},
      {"a missing config.toml", {}, {}},
      {"an equal value in the existing profile file",
       {{"config.toml", "[profiles.work]\nmodel = 'x'\n"}, {"work.config.toml", "model = 'x'\n"}},
       {{"work.config.toml", {}}, {"config.toml", {"profiles removed"}}}},
      {"a different value in the existing profile file",
       {{"config.toml", "[profiles.work]\nmodel = 'x'\n"}, {"work.config.toml", "model = 'y'\n"}},
       {},
       std::string("@work.config.toml：") + kValueConflict},
      {"keys in byte order, nested tables key by key, what is there is kept",
       {{"config.toml",
         "[profiles.work]\nb = 1\nB = 2\na = 1.0\n[profiles.work.model_providers.p]\nname = 'n'\n"
         "[profiles.work.model_providers.q]\n"},
        {"work.config.toml", "a = 1.0\nkeep = true\n[model_providers.other]\nname = 'o'\n"}},
       {{"work.config.toml", {"B = 2", "b = 1", "model_providers.p.name = \"n\"", "model_providers.q = {}"}},
        {"config.toml", {"profiles removed"}}}},
      {"several profiles in byte order, each into its own file",
       {{"config.toml", "[profiles.b]\nm = 1\n[profiles.A]\nm = 2\n[profiles.com0]\n[profiles.a-_9]\nm = 3\n"}},
       {{"A.config.toml", {"m = 2"}},
        {"a-_9.config.toml", {"m = 3"}},
        {"b.config.toml", {"m = 1"}},
        {"com0.config.toml", {}},
        {"config.toml", {"profiles removed"}}}},
      {"the profile in force from its file",
       {{"config.toml", "profile = 'old'\nmodel = 'o3'\n"}, {"old.config.toml", "model = 'x'\n[t]\nk = 1\n"}},
       {{"config.toml", {"model = \"x\"", "t.k = 1", "profile removed"}}}},
      {"the profile in force from its file, with a byte-order mark",
       {{"config.toml", "profile = 'old'\n"}, {"old.config.toml", "\xEF\xBB\xBFmodel = 'x'\n"}},
       {{"config.toml", {"model = \"x\"", "profile removed"}}}},
      {"the profile in force overwrites, and an empty table replaces a full one",
       {{"config.toml", "profile = 'w'\n[t]\nk = 1\n[profiles.w]\nt = {}\nu = {}\n"}},
       {{"w.config.toml", {"t = {}", "u = {}"}}, {"config.toml", {"t = {}", "u = {}", "profile removed", "profiles removed"}}}},
      {"an empty profiles table",
       {{"config.toml", "profiles = {}\n"}},
       {{"config.toml", {"profiles removed"}}}},
      {"forced login elsewhere than chatgpt",
       {{"config.toml", "forced_login_method = 'ChatGPT'\n[profiles.w]\nforced_login_method = 'api'\n"}},
       {{"w.config.toml", {"forced_login_method = \"api\""}}, {"config.toml", {"profiles removed"}}}},
      {"forced login without legacy keys", {{"config.toml", "forced_login_method = 'chatgpt'\n"}}, {}},
      {"a profile file without legacy keys in the list",
       {{"config.toml", ""}, {"p.config.toml", "model = 'x'\n"}}, {}, "", {"config.toml", "p.config.toml"}},
      {"a file that does not exist in the list", {}, {}, "", {"config.toml", "nope.config.toml"}},
  };
  for (const Case& c : cases) run(c);
}

TEST(LegacyMigrations, Refusals) {
  std::vector<Case> cases = {
      {"a strict type conflict", {{"config.toml", "[profiles.work.tools]\nx = 1\n"}, {"work.config.toml", "tools = 's'\n"}},
       {}, std::string("@work.config.toml：") + kTypeConflict},
      {"a strict type conflict with an empty table",
       {{"config.toml", "[profiles.work]\ntools = {}\n"}, {"work.config.toml", "tools = 's'\n"}}, {},
       std::string("@work.config.toml：") + kTypeConflict},
      {"an empty table against a full one, strict",
       {{"config.toml", "[profiles.work]\ntools = {}\n"}, {"work.config.toml", "tools = {a = 1}\n"}}, {},
       std::string("@work.config.toml：") + kValueConflict},
      {"a type conflict of the profile in force has no path",
       {{"config.toml", "profile = 'work'\ntools = 's'\n[profiles.work.tools]\nx = 1\n"}}, {}, kTypeConflict},
      {"an integer against a float, strict",
       {{"config.toml", "[profiles.work]\nn = 1\n"}, {"work.config.toml", "n = 1.0\n"}}, {},
       std::string("@work.config.toml：") + kValueConflict},
      {"profiles not a table", {{"config.toml", "profiles = 'x'\n"}}, {}, "旧 profiles 不是配置表，未迁移"},
      {"profiles an array of tables", {{"config.toml", "[[profiles]]\nmodel = 'x'\n"}}, {}, "旧 profiles 不是配置表，未迁移"},
      {"a profile that is not a table", {{"config.toml", "profiles = {w = 'x'}\n"}}, {}, kNested},
      {"a nested profile", {{"config.toml", "[profiles.w]\nprofile = 'x'\n"}}, {}, kNested},
      {"nested profiles", {{"config.toml", "[profiles.w.profiles.v]\n"}}, {}, kNested},
      {"names that differ in case", {{"config.toml", "[profiles.Work]\n[profiles.work]\n"}}, {},
       "旧 profile 名称在本系统上指向同一文件，未迁移"},
      {"chatgpt at the root", {{"config.toml", "forced_login_method = 'chatgpt'\nprofiles = {}\n"}}, {}, kChatGpt},
      {"chatgpt in a profile", {{"config.toml", "[profiles.a]\n[profiles.b]\nforced_login_method = 'chatgpt'\n"}}, {},
       kChatGpt},
      {"the profile in force not a string", {{"config.toml", "profile = 5\n[profiles.5]\n"}}, {}, kDefaultName},
      {"the profile in force with a dot", {{"config.toml", "profile = 'my.profile'\n"}}, {}, kDefaultName},
      {"the profile in force empty", {{"config.toml", "profile = ''\n"}}, {}, kDefaultName},
      {"the profile in force a device without a table", {{"config.toml", "profile = 'con'\n"}, {"con.config.toml", "m = 1\n"}},
       {}, kDefaultName},
      {"the profile in force a device with a table", {{"config.toml", "profile = 'CON'\n[profiles.CON]\n"}}, {},
       kNameInvalid},
      {"the profile in force missing", {{"config.toml", "profile = 'old'\n"}}, {}, kDefaultMissing},
      {"the profile in force missing among other profiles",
       {{"config.toml", "profile = 'old'\n[profiles.new]\n"}}, {}, kDefaultMissing},
      {"the profile in force's file holds profile", {{"config.toml", "profile = 'old'\n"}, {"old.config.toml", "profile = 'x'\n"}},
       {}, kDefaultMissing},
      {"the profile in force's file holds profiles",
       {{"config.toml", "profile = 'old'\n"}, {"old.config.toml", "[profiles.x]\n"}}, {}, kDefaultMissing},
      {"the profile in force's file does not parse",
       {{"config.toml", "profile = 'old'\n"}, {"old.config.toml", "a = \n"}}, {}, kDefaultMissing},
      // Which of many files to open: each failure to read one names it.
      {"an unparsable file is named", {{"config.toml", "a = = 1\n"}}, {},
       "@config.toml：原 config.toml 无法解析，未修改；请先修复原配置"},
      {"an unparsable profile file is named",
       {{"config.toml", "[profiles.w]\n"}, {"w.config.toml", "[x\n"}}, {},
       "@w.config.toml：原 config.toml 无法解析，未修改；请先修复原配置"},
      {"an unparsable profile file in the list is named",
       {{"config.toml", ""}, {"p.config.toml", "[x\n"}}, {}, "@p.config.toml：原 config.toml 无法解析，未修改；请先修复原配置",
       {"config.toml", "p.config.toml"}},
      {"a config.toml over 4 MiB", {{"config.toml", "profiles = {}\n#" + std::string(4194304, 'x')}}, {},
       "@config.toml：配置文件过大，未修改"},
      {"a profile file over 4 MiB", {{"config.toml", "[profiles.w]\n"}, {"w.config.toml", std::string(4194305, '\n')}},
       {}, "@w.config.toml：配置文件过大，未修改"},
  };
  for (const char* bad : {"con", "COM1", "lpt9", "CoN", "Nul", "aux", "PRN", "Com9", "LPT1", "my.profile",
                          "my profile", "工作", "a/b", "a\\\\b", "", "tab\\t", "dash\\u00ad"}) {
    cases.push_back(Case{"a bad embedded name", {{"config.toml", "[profiles.\"" + std::string(bad) + "\"]\nm = 1\n"}}, {},
                         kNameInvalid});
  }
  for (const Case& c : cases) run(c);
}

TEST(LegacyMigrations, LegacyKeysOutsideAHomeConfig) {
  Home h;
  const std::string project = h.tmp / "proj/.codex/config.toml";
  put(project, "profile = 'x'\n");
  put(h.file("p.config.toml"), "[profiles.x]\n");
  put(h.file("config.toml"), "");
  for (const std::string& file : {project, h.file("p.config.toml")}) {
    auto r = legacyMigrations(h.doubles.ctx, {h.home}, {h.file("config.toml"), file});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "旧 profile 必须在用户 config.toml 中迁移，请先核对：" + file);
  }
  // The home's config.toml is recognised whatever the letter case or form of its path.
  put(h.file("config.toml"), "profiles = {}\n");
  auto same = legacyMigrations(h.doubles.ctx, {h.home + "/"}, {paths::join(h.home, "./config.toml")});
  EXPECT_TRUE(same.ok());
}

TEST(LegacyMigrations, RecordsTheEarlierValues) {
  Home h;
  put(h.file("config.toml"), "profile = 'w'\nmodel = 'o3'\n[profiles.w]\nmodel = 'x'\neffort = 'high'\n");
  auto r = legacyMigrations(h.doubles.ctx, {h.home}, {h.file("config.toml")});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto& changes = r->at(h.file("config.toml")).Changes;
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(describe(changes[0]), "effort = \"high\"");
  EXPECT_FALSE(changes[0].Existed);
  EXPECT_TRUE(changes[0].Before.absent());
  EXPECT_EQ(describe(changes[1]), "model = \"x\"");
  EXPECT_TRUE(changes[1].Existed);
  EXPECT_EQ(valueText(changes[1].Before), "\"o3\"");
  EXPECT_EQ(valueText(changes[2].Before), "\"w\"");
  EXPECT_TRUE(changes[3].Existed);
  EXPECT_EQ(valueText(changes[3].Before), "[v.w]\neffort = \"high\"\nmodel = \"x\"");
}

TEST(LegacyMigrations, TenThousandNames) {
  Home h;
  std::string doc;
  for (int i = 0; i < 10000; ++i) doc += "[profiles.p" + std::to_string(i) + "]\nm = 1\n";
  doc += "[profiles.zz.z]\n";  // last in byte order: a table, fine
  doc += "[profiles.\"z z\"]\n";  // comes before zz: refused
  put(h.file("config.toml"), doc);
  const std::string before = snapshot(h.tmp.path());
  auto r = legacyMigrations(h.doubles.ctx, {h.home}, {h.file("config.toml")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "旧 profile 名称不符合新版本规则，未迁移");
  EXPECT_EQ(snapshot(h.tmp.path()), before);
}

TEST(OverlayProfile, RefusingOrOverwritingADifferentValue) {
  const auto parse = [](std::string_view t) { return parseToml(t).value(); };
  struct Case {
    const char* target;
    const char* source;
    OnDifferentValue different;
    std::vector<std::string> changes;
    const char* error;
    const char* result;  // the target's canonical text afterwards ("" to skip)
  };
  constexpr auto refuse = OnDifferentValue::refuse;
  constexpr auto overwrite = OnDifferentValue::overwrite;
  const Case cases[] = {
      {"", "a = 1\n[t]\nb = 2\n", refuse, {"p.a = 1", "p.t.b = 2"}, "", "[p]\na = 1\n\n[p.t]\nb = 2\n"},
      {"[p]\na = 1\n", "a = 1\n", refuse, {}, "", ""},
      {"[p]\na = 2\n", "a = 1\n", refuse, {}, kValueConflict, ""},
      {"[p]\na = 2\n", "a = 1\n", overwrite, {"p.a = 1"}, "", "[p]\na = 1\n"},
      {"p = 3\n", "a = 1\n", overwrite, {"p.a = 1"}, "", "[p]\na = 1\n"},
      {"[p]\nt = 1\n", "t = {x = 1}\n", overwrite, {}, kTypeConflict, ""},
      {"[p]\nt = 1\n", "t = {}\n", overwrite, {}, kTypeConflict, ""},
      {"[p]\nt = {x = 1}\n", "t = {}\n", overwrite, {"p.t = {}"}, "", "[p.t]\n"},
      {"[p]\nt = [1]\n", "t = [1]\n", refuse, {}, "", ""},
      {"[p]\nt = [1, 2]\n", "t = [2, 1]\n", refuse, {}, kValueConflict, ""},
      {"[p.t]\nx = 1\n", "[t]\ny = 2\n", refuse, {"p.t.y = 2"}, "", "[p.t]\nx = 1\ny = 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " <- " + c.source);
    Table target = parse(c.target);
    const Table source = parse(c.source);
    ChangeLog log;
    Status s = overlayProfile(target, source, {"p"}, log, c.different);
    if (*c.error) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().message(), c.error);
    } else {
      ASSERT_TRUE(s.ok()) << s.error().message();
      std::vector<std::string> got;
      for (const Change& ch : log.records()) got.push_back(describe(ch));
      EXPECT_EQ(got, c.changes);
      if (*c.result) {
        EXPECT_EQ(writeToml(target).value(), c.result);
      }
    }
  }
}

TEST(ProfileNames, Rules) {
  for (const char* good : {"a", "Z", "0", "_", "-", "work-2_X", "com0", "lpt10", "conx", "xcon", "nul1"}) {
    EXPECT_TRUE(validProfileName(good) && !reservedDeviceName(good)) << good;
  }
  for (const char* reserved : {"con", "CON", "cOn", "prn", "aux", "NUL", "com1", "COM9", "lpt1", "LpT9"}) {
    EXPECT_TRUE(reservedDeviceName(reserved)) << reserved;
  }
  for (const char* bad : {"", "a.b", "a b", "工作", "é", "a/b", "a\\b", "a\n"}) {
    EXPECT_FALSE(validProfileName(bad)) << bad;
  }
  EXPECT_FALSE(validProfileName(std::string_view("a\0b", 3)));
}

#ifndef _WIN32
TEST(LegacyMigrations, ALinkedProfileFileIsRefused) {
  Home h;
  put(h.file("config.toml"), "[profiles.w]\nm = 1\n");
  put(h.tmp / "elsewhere.toml", "");
  fs::create_symlink(native(h.tmp / "elsewhere.toml"), native(h.file("w.config.toml")));
  const std::string before = snapshot(h.tmp.path());
  auto r = legacyMigrations(h.doubles.ctx, {h.home}, {h.file("config.toml")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "路径含链接，未自动修改：" + h.file("w.config.toml"));
  EXPECT_EQ(snapshot(h.tmp.path()), before);
}
#endif

// A folder or a pipe named like a profile file gets the refusal other odd files get, with its path,
// not the system's own words (and a pipe is never opened, which could wait for ever).
TEST(LegacyMigrations, AListedProfileFileThatIsAFolderOrAPipeIsRefusedByName) {
#ifdef _WIN32
  for (const bool pipe : {false}) {
#else
  for (const bool pipe : {false, true}) {
#endif
    Home h;
    put(h.file("config.toml"), "");
    const std::string odd = h.file("w.config.toml");
#ifndef _WIN32
    if (pipe) {
      ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    }
#endif
    if (!pipe) test::makeDir(odd);
    auto r = legacyMigrations(h.doubles.ctx, {h.home}, {h.file("config.toml"), odd});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), odd + "：目标不是普通文件，未修改");
  }
}

TEST(LegacyMigrations, AProfileFileThatIsADirectoryIsRefused) {
  Home h;
  put(h.file("config.toml"), "[profiles.w]\nm = 1\n");
  test::makeDir(h.file("w.config.toml"));
  auto r = legacyMigrations(h.doubles.ctx, {h.home}, {h.file("config.toml")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), h.file("w.config.toml") + "：目标不是普通文件，未修改");
}

}  // namespace
}  // namespace orvel::config
