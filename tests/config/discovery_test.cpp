// Discovery of the Codex homes and configuration files, on real folders. The persistent
// CODEX_HOME values are given by the test (the registry's own reading is tested in platform/); the
// environment and its expansion are the system's own, changed for the test with ScopedEnv.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/discovery.h"
#include "platform/paths.h"
#include "support/doubles.h"
#include "support/env.h"
#include "support/numbered.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvel::config {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

#ifdef _WIN32
constexpr char kHomeVar[] = "USERPROFILE";
constexpr char kOtherSystemPath[] = "/home/u/proj";
#else
constexpr char kHomeVar[] = "HOME";
constexpr char kOtherSystemPath[] = "C:\\Users\\u\\proj";
#endif

fs::path native(const std::string& p) { return fs::path(std::u8string(p.begin(), p.end())); }

// Writes the file, making its folders first.
void put(const std::string& path, std::string_view text) {
  test::makeDir(paths::parent(path));
  test::writeAll(path, text);
}

// Every entry below the folder with its size, so a test can tell that nothing was written.
std::string snapshot(const std::string& dir) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(native(dir), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    out += it->path().generic_string();
    if (it->is_regular_file(ec)) out += test::numbered(" ", static_cast<int>(it->file_size(ec)));
    out += "\n";
  }
  return out;
}

// The system's environment, except for the persistent values, which the test sets.
class PersistentValues final : public platform::Environment {
 public:
  std::optional<std::string> get(const std::string& name) override { return system_.get(name); }
  Result<std::string> userHome() override { return system_.userHome(); }
  Result<std::string> expand(std::string_view text) override { return system_.expand(text); }
  Result<std::string> executablePath() override { return system_.executablePath(); }
  Result<std::optional<std::string>> persistent(const std::string& name, platform::EnvironmentScope scope) override {
    return values.persistent(name, scope);
  }
  test::TestEnvironment values;

 private:
  platform::Environment& system_ = platform::systemEnvironment();
};

// A context over the real disk and the real environment, with the persistent values set by the test.
struct Homes {
  TempDir tmp;
  test::TestContext doubles;
  PersistentValues persistent;
  Context ctx{doubles.ctx.disk, doubles.clock, doubles.random, persistent, doubles.scripts,
              doubles.notifier, doubles.ctx.gateway};
  test::ScopedEnv env;
  std::string user = tmp / "user";
  std::string defaultHome = paths::join(user, ".codex");
  std::string current = tmp / "current";

  Homes() {
    env.set(kHomeVar, user);
    env.set("USERPROFILE", user);
    env.set("CODEX_HOME", std::nullopt);
  }
};

// --- uniquePaths: the Windows rule as pure functions, on every build -------------------------

TEST(UniquePaths, WindowsRule) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
    const char* error;  // "" for success
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{"", "C:\\a", ""}, {"C:\\a"}, ""},
      {{"C:/Users/A/.codex/./x/../", "c:\\users\\a\\.codex"}, {"C:\\Users\\A\\.codex"}, ""},
      {{"C:\\b", "C:\\a", "C:\\B"}, {"C:\\b", "C:\\a"}, ""},
      {{"\\\\server\\share\\codex", "//SERVER/share/codex/"}, {"\\\\server\\share\\codex"}, ""},
      {{"\\\\server\\share"}, {"\\\\server\\share\\"}, ""},
      {{"C:\\a", "codex"}, {}, "发现相对配置路径，请先改为绝对路径；未修改"},
      {{"C:codex"}, {}, "发现相对配置路径，请先改为绝对路径；未修改"},
      {{"\\codex"}, {}, "发现相对配置路径，请先改为绝对路径；未修改"},
      {{"/home/u/.codex"}, {}, "发现相对配置路径，请先改为绝对路径；未修改"},
      {{"\\\\server"}, {}, "发现相对配置路径，请先改为绝对路径；未修改"},
      {{"C:\\用户\\王\\.codex", "c:\\用户\\王\\.CODEX\\"}, {"C:\\用户\\王\\.codex"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    auto r = uniquePaths(c.in, kWindowsPathRules);
    if (*c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(*r, c.out);
    }
  }
}

TEST(UniquePaths, PosixRule) {
  auto ok = uniquePaths({"/home/u/.codex/", "/home/u/x/../.codex", "/HOME/U/.codex", "/tmp"}, kPosixPathRules);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::vector<std::string>{"/home/u/.codex", "/tmp"}));
  auto bad = uniquePaths({"/a", "C:\\a"}, kPosixPathRules);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "发现相对配置路径，请先改为绝对路径；未修改");
}

TEST(UniquePaths, RunningSystemRule) {
#ifdef _WIN32
  EXPECT_EQ(&systemPathRules(), &systemPathRules());
  EXPECT_TRUE(uniquePaths({"C:\\x"}).ok());
  EXPECT_FALSE(uniquePaths({"/x"}).ok());
#else
  EXPECT_TRUE(uniquePaths({"/x"}).ok());
  EXPECT_FALSE(uniquePaths({"C:\\x"}).ok());
#endif
}

// --- configuredHomes -----------------------------------------------------------------------

TEST(ConfiguredHomes, Cases) {
  using Value = std::optional<std::string>;
  struct Case {
    const char* name;
    std::function<std::pair<Value, Value>(Homes&)> persistent;  // the user's value, the machine's
    std::function<Value(Homes&)> processHome;
    std::function<std::vector<std::string>(Homes&)> expected;
    const char* error;  // "" for success, "*" for an error of the operating system
    std::function<void(Homes&)> setup = nullptr;
  };
  using H = Homes;
  const auto none = [](H&) -> Value { return std::nullopt; };
  const auto unset = [](H&) { return std::pair<Value, Value>(); };
  const auto user = [](std::string v) { return [v](H&) { return std::pair<Value, Value>(v, std::nullopt); }; };
  const auto noHomes = [](H&) { return std::vector<std::string>{}; };
  const Case cases[] = {
      {"unset everywhere", unset, none, [](H& h) { return std::vector<std::string>{h.defaultHome, h.current}; }, ""},
      {"current is the default", unset, none, [](H& h) { return std::vector<std::string>{h.defaultHome}; }, "",
       [](H& h) { h.current = h.defaultHome; }},
      {"current differs in case only", unset, none, [](H& h) { return std::vector<std::string>{h.defaultHome}; }, "",
       [](H& h) { h.current = paths::join(h.user, ".CODEX"); }},
      {"persistent USERPROFILE\\.codex is the default", user(paths::join("%USERPROFILE%", ".codex")), none,
       [](H& h) { return std::vector<std::string>{h.defaultHome, h.current}; }, ""},
      {"undefined variable", user(paths::join("%NOPE%", "codex")), none, noHomes,
       "CODEX_HOME 含未解析变量，请改为绝对路径"},
      {"literal percent after expansion", [](H&) { return std::pair<Value, Value>(std::nullopt, "%ORVEL_T_PCT%"); },
       none, noHomes, "CODEX_HOME 含未解析变量，请改为绝对路径",
       [](H& h) { h.env.set("ORVEL_T_PCT", h.tmp / "50%off"); }},
      {"literal percent", [](H& h) { return std::pair<Value, Value>(h.tmp / "a%b", std::nullopt); }, none, noHomes,
       "CODEX_HOME 含未解析变量，请改为绝对路径"},
      {"user before machine, after the process value",
       [](H& h) { return std::pair<Value, Value>(h.tmp / "u", h.tmp / "m"); },
       [](H& h) -> Value { return h.tmp / "p"; },
       [](H& h) { return std::vector<std::string>{h.defaultHome, h.current, h.tmp / "p", h.tmp / "u", h.tmp / "m"}; },
       ""},
      {"machine only", [](H& h) { return std::pair<Value, Value>(std::nullopt, h.tmp / "m"); }, none,
       [](H& h) { return std::vector<std::string>{h.defaultHome, h.current, h.tmp / "m"}; }, ""},
      {"expanded from the process", user("%ORVEL_T_DIR%"), none,
       [](H& h) { return std::vector<std::string>{h.defaultHome, h.current, h.tmp / "expanded"}; }, "",
       [](H& h) { h.env.set("ORVEL_T_DIR", h.tmp / "expanded"); }},
      {"empty values drop out", [](H&) { return std::pair<Value, Value>("", ""); },
       [](H&) -> Value { return std::string(); },
       [](H& h) { return std::vector<std::string>{h.defaultHome, h.current}; }, ""},
      {"relative process CODEX_HOME", unset, [](H&) -> Value { return std::string("codex"); }, noHomes,
       "发现相对配置路径，请先改为绝对路径；未修改"},
      {"relative persistent value", user("codex"), none, noHomes, "发现相对配置路径，请先改为绝对路径；未修改"},
      {"the persistent values cannot be read", unset, none, noHomes, "无法检查持久 CODEX_HOME，未宣称已覆盖所有入口",
       [](H& h) { h.persistent.values.persistentFails = true; }},
      {"NUL in a value", user(std::string("C:\\a\0b", 6)), none, noHomes, "*"},
      {"expansion too long", user("%ORVEL_T_BIG%%ORVEL_T_BIG%"), none, noHomes, "*",
       [](H& h) { h.env.set("ORVEL_T_BIG", h.tmp.path() + std::string(20000, 'x')); }},
      {"user home unknown", unset, none, noHomes, "*", [](H& h) { h.env.set(kHomeVar, std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Homes h;
    if (c.setup) c.setup(h);
    const auto [userValue, machineValue] = c.persistent(h);
    if (userValue) h.persistent.values.persistentUser["CODEX_HOME"] = *userValue;
    if (machineValue) h.persistent.values.persistentMachine["CODEX_HOME"] = *machineValue;
    const Value process = c.processHome(h);
    if (process) h.env.set("CODEX_HOME", *process);
    const std::string before = test::listDir(h.tmp.path());

    auto r = configuredHomes(h.ctx, h.current);
    if (*c.error == '\0') {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(*r, c.expected(h));
    } else {
      ASSERT_FALSE(r.ok());
      if (std::string(c.error) == "*") {
        EXPECT_FALSE(r.error().message().empty());
        EXPECT_EQ(r.error().message().find("CODEX_HOME"), std::string::npos) << r.error().message();
      } else {
        EXPECT_EQ(r.error().message(), c.error);
      }
    }
    // No script ran, and nothing was written.
    EXPECT_EQ(h.doubles.scripts.scripts, std::vector<std::string>{});
    EXPECT_EQ(test::listDir(h.tmp.path()), before);
  }
}

// --- discoverConfigs -------------------------------------------------------------------------

struct Tree {
  TempDir tmp;
  test::TestContext doubles;
  std::string home = tmp / "home";
  std::string in(const std::string& rel) const { return tmp / rel; }
};

std::string projectsEntry(const std::string& path, std::string_view value) {
  return "[projects]\n'" + path + "' = " + std::string(value) + "\n";
}

TEST(DiscoverConfigs, Cases) {
  struct Case {
    const char* name;
    std::function<void(Tree&)> setup;
    std::function<std::vector<std::string>(Tree&)> homes;
    std::function<std::vector<std::string>(Tree&)> projects;
    std::function<std::vector<std::string>(Tree&)> expected;
    std::function<std::string(Tree&)> error;  // "" for success
  };
  using T = Tree;
  const auto oneHome = [](T& t) { return std::vector<std::string>{t.home}; };
  const auto noProjects = [](T&) { return std::vector<std::string>{}; };
  const auto ok = [](T&) { return std::string(); };
  const auto noFiles = [](T&) { return std::vector<std::string>{}; };
  const Case cases[] = {
      {"a missing home still gives its config.toml", [](T&) {}, oneHome, noProjects,
       [](T& t) { return std::vector<std::string>{paths::join(t.home, "config.toml")}; }, ok},
      {"no homes, no projects", [](T&) {}, [](T&) { return std::vector<std::string>{}; }, noProjects, noFiles, ok},
      {"profile file names",
       [](T& t) {
         for (const char* n : {"config.toml", "work.config.toml", ".config.toml", "work.Config.toml",
                               "config.toml.bak", "onfig.toml", "工作.config.toml", "x.config.toml.tmp"}) {
           put(paths::join(t.home, n), "");
         }
         test::makeDir(paths::join(t.home, "dir.config.toml"));
       },
       oneHome, noProjects,
       [](T& t) {
         std::vector<std::string> v;
         for (const char* n : {".config.toml", "config.toml", "dir.config.toml", "work.config.toml", "工作.config.toml"}) {
           v.push_back(paths::join(t.home, n));
         }
         return v;
       },
       ok},
      {"a project's parents up to the root",
       [](T& t) {
         put(t.in("a/b/.codex/config.toml"), "");
         put(t.in(".codex/config.toml"), "");
         test::makeDir(t.in("a/.codex"));
         test::makeDir(t.in("a/b/c"));
       },
       [](T&) { return std::vector<std::string>{}; }, [](T& t) { return std::vector<std::string>{t.in("a/b/c")}; },
       [](T& t) {
         return std::vector<std::string>{t.in(".codex/config.toml"), t.in("a/b/.codex/config.toml")};
       },
       ok},
      {"a project config in any form",
       [](T& t) { test::makeDir(t.in("p/.codex/config.toml")); }, [](T&) { return std::vector<std::string>{}; },
       [](T& t) { return std::vector<std::string>{t.in("p") + "/./"}; },
       [](T& t) { return std::vector<std::string>{t.in("p/.codex/config.toml")}; }, ok},
      {"trusted projects only",
       [](T& t) {
         std::string doc = "[projects]\n";
         const char* values[] = {"{trust_level = 'trusted'}", "{trust_level = 'untrusted'}", "'trusted'",
                                 "{trust_level = 1}", "{trust_level = true}", "{trust_level = ['trusted']}", "{}",
                                 "{trust_level = 'Trusted'}", "{trust_level = 'trusted '}"};
         int i = 0;
         for (const char* v : values) {
           const std::string p = t.in(test::numbered("p", i++));
           put(paths::join(paths::join(p, ".codex"), "config.toml"), "");
           doc += "'" + p + "' = " + v + "\n";
         }
         doc += '\'';
         doc += kOtherSystemPath;
         doc += "' = {trust_level = 'untrusted'}\n";
         put(paths::join(t.home, "config.toml"), doc);
       },
       oneHome, noProjects,
       [](T& t) {
         return std::vector<std::string>{paths::join(t.home, "config.toml"), t.in("p0/.codex/config.toml")};
       },
       ok},
      {"projects not a table",
       [](T& t) {
         put(t.in("q/.codex/config.toml"), "");
         put(paths::join(t.home, "config.toml"), "projects = ['" + t.in("q") + "']\n");
       },
       oneHome, noProjects, [](T& t) { return std::vector<std::string>{paths::join(t.home, "config.toml")}; }, ok},
      {"a trusted project of another system",
       [](T& t) { put(paths::join(t.home, "config.toml"), projectsEntry(kOtherSystemPath, "{trust_level = 'trusted'}")); },
       oneHome, noProjects, noFiles,
       [](T&) { return std::string("项目路径不是本系统的绝对路径，未修改：") + kOtherSystemPath; }},
      {"a relative project given", [](T&) {}, oneHome, [](T&) { return std::vector<std::string>{"rel/dir"}; },
       noFiles, [](T&) { return std::string("项目路径不是本系统的绝对路径，未修改：rel/dir"); }},
      {"a relative home", [](T&) {}, [](T&) { return std::vector<std::string>{"codex"}; }, noProjects, noFiles,
       [](T&) { return std::string("发现相对配置路径，请先改为绝对路径；未修改"); }},
      {"homes that differ in case count once",
       [](T& t) { put(paths::join(t.home, "config.toml"), ""); },
       [](T& t) { return std::vector<std::string>{t.home, t.tmp / "HOME", t.home + "/"}; }, noProjects,
       [](T& t) { return std::vector<std::string>{paths::join(t.home, "config.toml")}; }, ok},
      {"an unparsable config.toml is named", [](T& t) { put(paths::join(t.home, "config.toml"), "a = = 1\n"); },
       oneHome, noProjects, noFiles,
       [](T& t) {
         return paths::join(t.home, "config.toml") + "：原 config.toml 无法解析，未修改；请先修复原配置";
       }},
      {"a config.toml over 4 MiB",
       [](T& t) { put(paths::join(t.home, "config.toml"), "# " + std::string(4194304, 'x') + "\n"); }, oneHome,
       noProjects, noFiles, [](T& t) { return paths::join(t.home, "config.toml") + "：配置文件过大，未修改"; }},
      {"a config.toml of exactly 4 MiB",
       [](T& t) { put(paths::join(t.home, "config.toml"), "#" + std::string(4194302, 'x') + "\n"); }, oneHome,
       noProjects, [](T& t) { return std::vector<std::string>{paths::join(t.home, "config.toml")}; }, ok},
      {"a config.toml that is a directory", [](T& t) { test::makeDir(paths::join(t.home, "config.toml")); },
       oneHome, noProjects, noFiles,
       [](T& t) { return paths::join(t.home, "config.toml") + "：目标不是普通文件，未修改"; }},
      // Listing a file as a folder is refused (Windows says "invalid name", the stand-in "not a
      // directory"): that error is returned.
      {"a home that is a file", [](T& t) { put(t.home, "x"); }, oneHome, noProjects, noFiles,
       [](T&) { return std::string("*"); }},
      {"exactly 200 files",
       [](T& t) {
         for (int i = 0; i < 199; ++i) put(paths::join(t.home, test::numbered("p", i, ".config.toml")), "");
       },
       oneHome, noProjects, [](T&) { return std::vector<std::string>(200); }, ok},
      {"201 files",
       [](T& t) {
         for (int i = 0; i < 199; ++i) put(paths::join(t.home, test::numbered("p", i, ".config.toml")), "");
         put(t.in("proj/.codex/config.toml"), "");
       },
       oneHome, [](T& t) { return std::vector<std::string>{t.in("proj")}; }, noFiles,
       [](T&) { return std::string("配置文件超过 200 个，停止自动修改"); }},
      {"10,000 profile files",
       [](T& t) {
         test::makeDir(t.home);
         for (int i = 0; i < 10000; ++i) test::writeAll(paths::join(t.home, test::numbered("n", i, ".config.toml")), "");
       },
       oneHome, noProjects, noFiles, [](T&) { return std::string("配置文件超过 200 个，停止自动修改"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    c.setup(t);
    const std::string before = snapshot(t.tmp.path());
    auto r = discoverConfigs(t.doubles.ctx, c.homes(t), c.projects(t));
    const std::string error = c.error(t);
    if (error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      const std::vector<std::string> expected = c.expected(t);
      if (expected.size() == 200 && expected[0].empty()) {
        EXPECT_EQ(r->size(), 200u);
        EXPECT_TRUE(std::is_sorted(r->begin(), r->end()));
      } else {
        EXPECT_EQ(*r, expected);
      }
    } else {
      ASSERT_FALSE(r.ok());
      if (error == "*") {
        EXPECT_FALSE(r.error().message().empty());
      } else {
        EXPECT_EQ(r.error().message(), error);
      }
    }
    EXPECT_EQ(snapshot(t.tmp.path()), before) << "discovery wrote something";
  }
}

TEST(DiscoverConfigs, SortedByBytesAcrossHomesAndProjects) {
  Tree t;
  const std::string a = t.in("a"), b = t.in("B");
  put(paths::join(b, "Z.config.toml"), "");
  put(paths::join(b, "a.config.toml"), "");
  put(paths::join(a, "config.toml"), projectsEntry(t.in("proj"), "{trust_level = 'trusted'}"));
  put(t.in("proj/.codex/config.toml"), "");
  auto r = discoverConfigs(t.doubles.ctx, {a, b}, {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::vector<std::string> expected = {paths::join(b, "Z.config.toml"), paths::join(b, "a.config.toml"),
                                             paths::join(b, "config.toml"), paths::join(a, "config.toml"),
                                             t.in("proj/.codex/config.toml")};
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(*r, sorted);
}

#ifndef _WIN32
// Real symbolic links: natively only (under Wine a link to a file is not seen as one).
TEST(DiscoverConfigs, ALinkedConfigIsRefusedAndALinkedProfileIsListed) {
  Tree t;
  put(t.in("elsewhere/config.toml"), "model = 'x'\n");
  test::makeDir(t.home);
  fs::create_symlink(native(t.in("elsewhere/config.toml")), native(paths::join(t.home, "config.toml")));
  auto r = discoverConfigs(t.doubles.ctx, {t.home}, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "路径含链接，未自动修改：" + paths::join(t.home, "config.toml"));

  // A profile file that is a link is listed here; the files that read it refuse it.
  Tree u;
  put(u.in("elsewhere/p.toml"), "");
  test::makeDir(u.home);
  fs::create_symlink(native(u.in("elsewhere/p.toml")), native(paths::join(u.home, "p.config.toml")));
  auto listed = discoverConfigs(u.doubles.ctx, {u.home}, {});
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  EXPECT_EQ(*listed, (std::vector<std::string>{paths::join(u.home, "config.toml"), paths::join(u.home, "p.config.toml")}));

  // A home reached through a linked folder.
  Tree v;
  test::makeDir(v.in("real"));
  fs::create_directory_symlink(native(v.in("real")), native(v.in("linked")));
  auto viaLink = discoverConfigs(v.doubles.ctx, {v.in("linked")}, {});
  ASSERT_FALSE(viaLink.ok());
  EXPECT_EQ(viaLink.error().message(), "路径含链接，未自动修改：" + paths::join(v.in("linked"), "config.toml"));
}

TEST(DiscoverConfigs, AnUnlistableHomeIsAnError) {
  Tree t;
  put(paths::join(t.home, "config.toml"), "");
  fs::permissions(native(t.home), fs::perms::owner_write | fs::perms::owner_exec);
  auto r = discoverConfigs(t.doubles.ctx, {t.home}, {});
  fs::permissions(native(t.home), fs::perms::owner_all);
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().message().empty());
}
#endif

}  // namespace
}  // namespace orvel::config
