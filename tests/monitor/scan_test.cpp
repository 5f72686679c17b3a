// The log scan on real files: cursors, the first cycle, growth, truncation, rewriting and
// replacement, the read window, the limits, links, files that vanish or are held open, and
// hostile content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "monitor/scan.h"
#include "monitor/status_file.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/doubles.h"
#include "support/pass_through_disk.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvel::monitor {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1765800000;
const std::string kLine401 = "2025-06-01T08:00:00.123Z ERROR codex: unexpected status 401\n";
const std::string kLine429 = "{\"level\":\"WARN\",\"message\":\"429 Too Many Requests\"}\n";
const std::string kQuiet = "2025-06-01T08:00:00.123Z  INFO codex: all well\n";

// A line as Codex writes it at the time `at` (seconds).
std::string stamped(std::int64_t at, std::string_view level, std::string_view text) {
  return rfc3339(at) + " " + std::string(level) + " codex_core::client: " + std::string(text) + "\n";
}

fs::path native(const std::string& p) { return fs::path(std::u8string(p.begin(), p.end())); }

void append(const std::string& path, std::string_view bytes) {
  fs::create_directories(native(paths::parent(path)));
  std::ofstream out(native(path), std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Moves the file's last-write time away from "now", so that a rewrite is seen even where the file
// system's clock is coarse.
void touchLater(const std::string& path, int seconds) {
  fs::last_write_time(native(path), fs::last_write_time(native(path)) + std::chrono::seconds(seconds));
}

std::int64_t sizeOf(const std::string& path) { return static_cast<std::int64_t>(fs::file_size(native(path))); }

// One Codex home in a temporary folder, scanned with the real disk and a gateway on 127.0.0.1.
struct Home {
  Home() { tc.ctx.gateway.origin = "http://127.0.0.1:47720"; }
  test::TempDir dir;
  std::string home = dir / "home";
  std::string log = paths::join(home, "log");
  std::string file(std::string_view rel) const { return paths::join(log, rel); }
  test::TestContext tc;
  MonitorState state;
  std::int64_t now = kNow;

  Result<bool> scan(const std::vector<std::string>& homes) {
    now += 60;
    return scanLogs(tc.ctx, homes, state, now);
  }
  Result<bool> scan() { return scan({home}); }
  // A first cycle that takes every file as it is, so that later lines count.
  void start() {
    auto r = scan();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(state.Cursors.has_value());
  }
  const LogCursor& cursor(std::string_view rel) { return state.Cursors->at(file(rel)); }
};

TEST(ScanLogs, FirstCycleTakesFilesAsTheyAre) {
  Home h;
  append(h.file("codex-tui.log"), kLine401 + kLine429 + "ERROR unexpected status 401");
  append(h.file("sub/other.log"), kLine401);
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  EXPECT_EQ(h.state.Event, "");
  EXPECT_EQ(h.state.EventAt, 0);
  ASSERT_EQ(h.state.Cursors->size(), 2u);
  const LogCursor& c = h.cursor("codex-tui.log");
  EXPECT_EQ(c.Size, sizeOf(h.file("codex-tui.log")));  // the whole file, half line included
  EXPECT_GT(c.Modified, 1000000000LL * 1000000000LL);
  EXPECT_EQ(std::count(c.FileID.begin(), c.FileID.end(), ':'), 2) << c.FileID;

  // Lines written after the first cycle count.
  append(h.file("codex-tui.log"), "\n" + kLine429);
  r = h.scan();
  ASSERT_TRUE(r);
  EXPECT_EQ(h.state.Event, "rate_limited");
  EXPECT_EQ(h.state.EventAt, h.now);
}

TEST(ScanLogs, NoLogFolderYet) {
  Home h;
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(*r);
  ASSERT_TRUE(h.state.Cursors.has_value());  // an empty map: the next files are new ones
  EXPECT_TRUE(h.state.Cursors->empty());
  append(h.file("codex-tui.log"), stamped(h.now + 10, "ERROR", "unexpected status 401"));
  r = h.scan();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(h.state.Event, "auth_401");
}

TEST(ScanLogs, EachCodeFromAnAppendedLine) {
  struct Case {
    const char* name;
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {"stamp, ERROR, 401", "2025-06-01T08:00:00.123Z ERROR codex: unexpected status 401", "auth_401"},
      {"official host", "2025-06-01T08:00:00.123Z ERROR codex: unexpected status 401 (api.openai.com)",
       "official_401"},
      {"JSON 429", R"({"level":"WARN","message":"429 TOO MANY REQUESTS"})", "rate_limited"},
      {"network", "2025-06-01T08:00:00Z ERROR error sending request for url (http://127.0.0.1:47720/v1/responses)",
       "network_error"},
      {"proxy", "ERROR proxy connect aborted", "network_error"},
      {"WARNING does not count", "WARNING: unexpected status 401", ""},
      {"warn: counts", "warn: unexpected status 401", "auth_401"},
      {"colour codes", "\x1b[2m2025-06-01T08:00:00Z\x1b[0m \x1b[31mERROR\x1b[0m unexpected status 429", "rate_limited"},
      {"JSON info", R"({"level":"info","message":"unexpected status 401"})", ""},
      {"no level", "unexpected status 401", ""},
      {"CRLF line", "ERROR unexpected status 401\r", "auth_401"},
      // Real lines of Codex 0.169.0: its update check failing without internet is no gateway
      // failure; its retries after the gateway's 401 are.
      {"codex update check",
       "2026-12-15T15:03:12.115407Z ERROR codex_tui::updates: Failed to update version: error sending request for "
       "url (https://api.github.com/repos/openai/codex/releases/latest)",
       ""},
      {"codex retry after 401",
       "2026-12-15T15:03:48.975567Z  WARN session_loop{thread_id=01a27a3a-a0be-7c13-88fe-5a4b79d588a5}: "
       "codex_core::responses_retry: stream disconnected - retrying sampling request (1/5 in 218ms)... "
       "sampling_error=unexpected status 401 Unauthorized: Invalid token, url: http://127.0.0.1:18932/v1/responses",
       "auth_401"},
      {"invalid UTF-8 and NUL bytes", std::string("ERROR \xff\xfe\0\0 unexpected status 401", 32), "auth_401"},
  };
  for (const Case& c : cases) {
    Home h;
    append(h.file("codex-tui.log"), kQuiet);
    h.start();
    append(h.file("codex-tui.log"), c.line + "\n");
    auto r = h.scan();
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(h.state.Event, c.want) << c.name;
    EXPECT_EQ(h.state.EventAt, c.want.empty() ? 0 : h.now) << c.name;
    EXPECT_EQ(h.cursor("codex-tui.log").Size, sizeOf(h.file("codex-tui.log"))) << c.name;
  }
}

TEST(ScanLogs, LastLineOfLastFileWins) {
  Home h;
  append(h.file("a.log"), kQuiet);
  append(h.file("b.log"), kQuiet);
  h.start();
  append(h.file("a.log"), kLine429 + kLine401);
  append(h.file("b.log"), kLine401 + kLine429);
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "rate_limited");
  // An event stays when later cycles find nothing.
  append(h.file("a.log"), kQuiet);
  const std::int64_t at = h.state.EventAt;
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "rate_limited");
  EXPECT_EQ(h.state.EventAt, at);
}

TEST(ScanLogs, HalfWrittenLineWaitsForItsEnd) {
  Home h;
  append(h.file("codex-tui.log"), kQuiet);
  h.start();
  const std::int64_t before = h.cursor("codex-tui.log").Size;
  append(h.file("codex-tui.log"), "2025-06-01T08:00:00Z ERROR unexpected sta");
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "");
  EXPECT_EQ(h.cursor("codex-tui.log").Size, before);
  append(h.file("codex-tui.log"), "tus 401\n");
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "auth_401");
  // Classified once: later growth does not read it again.
  h.state.Event.clear();
  append(h.file("codex-tui.log"), kQuiet);
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "");
}

TEST(ScanLogs, UnchangedFileIsNotRead) {
  Home h;
  append(h.file("codex-tui.log"), kLine401);
  h.start();
  // A cursor that claims the file was read only up to its start: with size, time and identity
  // equal, the file is still taken as unchanged.
  h.state.Cursors->at(h.file("codex-tui.log")).Size = sizeOf(h.file("codex-tui.log"));
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "");
}

TEST(ScanLogs, TruncatedRewrittenOrReplacedFilesAreReadFromTheStart) {
  // Each change writes `line`, logged after the last cycle, into the file.
  struct Case {
    const char* name;
    void (*change)(const std::string& path, const std::string& line);
  };
  const Case cases[] = {
      {"truncated",
       [](const std::string& p, const std::string& line) {
         test::writeAll(p, line);
         touchLater(p, 10);
       }},
      {"rewritten in place to the same size",
       [](const std::string& p, const std::string& line) {
         const std::int64_t size = sizeOf(p);
         std::string text = line;
         text.insert(0, static_cast<std::size_t>(size) - text.size() - 1, 'x');
         text.insert(static_cast<std::size_t>(size) - line.size() - 1, "\n");
         test::writeAll(p, text);
         ASSERT_EQ(sizeOf(p), size);
         touchLater(p, 10);
       }},
      {"replaced by a new, longer file",
       [](const std::string& p, const std::string& line) {
         test::writeAll(p + ".new", line + std::string(4000, 'y') + "\n");
         fs::rename(native(p + ".new"), native(p));
       }},
  };
  for (const Case& c : cases) {
    Home h;
    const std::string path = h.file("codex-tui.log");
    append(path, kQuiet + kQuiet + kQuiet);
    h.start();
    const std::string oldId = h.cursor("codex-tui.log").FileID;
    c.change(path, stamped(h.now + 10, "ERROR", "unexpected status 401"));
    auto r = h.scan();
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(h.state.Event, "auth_401") << c.name;
    EXPECT_EQ(h.cursor("codex-tui.log").Size, sizeOf(path)) << c.name;
    if (std::string(c.name).rfind("replaced", 0) == 0) {
      EXPECT_NE(h.cursor("codex-tui.log").FileID, oldId);
    } else {
      EXPECT_EQ(h.cursor("codex-tui.log").FileID, oldId) << c.name;
    }
  }
}

TEST(ScanLogs, OnlyTheLast64KiBAreRead) {
  // The 401 line starts exactly 65536 bytes before the end (read whole), or one byte earlier
  // (its first letter is cut off and the rest is no level line).
  for (const std::size_t distance : {std::size_t{65536}, std::size_t{65537}}) {
    Home h;
    const std::string path = h.file("codex-tui.log");
    append(path, kQuiet);
    h.start();
    std::string added(200000, 'p');
    added[99999] = '\n';
    std::string tail = kLine401;
    while (tail.size() < distance) tail += std::string(std::min<std::size_t>(99, distance - tail.size() - 1), 'f') + "\n";
    ASSERT_EQ(tail.size(), distance);
    added += "\n" + tail;
    append(path, added);
    ASSERT_TRUE(h.scan());
    EXPECT_EQ(h.state.Event, distance == 65536 ? "auth_401" : "") << distance;
    EXPECT_EQ(h.cursor("codex-tui.log").Size, sizeOf(path));
  }
}

TEST(ScanLogs, MegabyteLineWithoutBreak) {
  Home h;
  const std::string path = h.file("codex-tui.log");
  append(path, kQuiet);
  h.start();
  append(path, "ERROR unexpected status 401 " + std::string(1 << 20, 'z'));
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "");
  EXPECT_EQ(h.cursor("codex-tui.log").Size, sizeOf(path) - 65536);  // the window's start: read again
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "");
  append(path, "\n" + kLine429);
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "rate_limited");
  EXPECT_EQ(h.cursor("codex-tui.log").Size, sizeOf(path));
}

TEST(ScanLogs, FileLimitOverAllHomes) {
  Home h;
  const std::string second = h.dir / "second";
  // Names built by appending (GCC 12 warns wrongly about "literal" + std::to_string(...)).
  auto named = [](const char* prefix, int i, const char* suffix) {
    std::string s = prefix;
    s += std::to_string(i);
    s += suffix;
    return s;
  };
  for (int i = 0; i < 100; ++i) append(paths::join(h.file(named("d", i % 4, "")), named("f", i, ".log")), "x\n");
  const std::string secondLog = paths::join(second, "log");
  for (int i = 0; i < 28; ++i) append(paths::join(secondLog, named("f", i, ".LOG")), "x\n");
  append(h.file("logs_2.sqlite"), "not a log");
  append(h.file("notes.txt"), "not a log");
  append(h.file("log"), "no extension");
  auto r = h.scan({h.home, second});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Cursors->size(), 128u);

  // The 129th file ends the walk of its home where it is found: the files before it are read.
  const std::map<std::string, LogCursor> before = *h.state.Cursors;
  append(paths::join(second, "log/deeper/one-more.log"), kLine401);
  r = h.scan({h.home, second});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "log scope limit");
  ASSERT_EQ(h.state.Cursors->size(), 128u);
  EXPECT_EQ(h.state.Cursors->count(paths::join(secondLog, "deeper/one-more.log")), 1u);
  const std::string last = paths::join(secondLog, "f9.LOG");  // the last name in byte order
  EXPECT_EQ(h.state.Cursors->count(last), 0u);
  for (const auto& [path, cursor] : before) {
    if (path != last) {
      EXPECT_EQ(h.state.Cursors->count(path), 1u) << path;
    }
  }
}

// Too many log files in one home, or a log folder that cannot be read, end the walk of that home
// only: every home's codex-tui.log is read first, within the limit, and the other homes go on.
TEST(ScanLogs, TheFileLimitOrABadFolderEndsOnlyItsOwnHome) {
  Home h;
  const std::string second = h.dir / "second";
  const std::string third = h.dir / "third";
  const std::string secondLog = paths::join(second, "log/codex-tui.log");
  append(h.file("codex-tui.log"), kQuiet);
  for (int i = 0; i < 128; ++i) {
    std::string name = "runs/r";
    name += std::to_string(1000 + i);
    name += ".log";
    append(h.file(name), kQuiet);
  }
  append(secondLog, kQuiet);
  append(paths::join(second, "log/a.log"), kQuiet);
  const std::vector<std::string> homes = {h.home, second};
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    auto r = h.scan(homes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "log scope limit");
    ASSERT_TRUE(h.state.Cursors.has_value());
    EXPECT_EQ(h.state.Cursors->size(), 128u);
    EXPECT_EQ(h.state.Cursors->count(h.file("codex-tui.log")), 1u);
    EXPECT_EQ(h.state.Cursors->count(secondLog), 1u);
    EXPECT_EQ(h.state.Event, "");
  }
  append(h.file("codex-tui.log"), stamped(h.now + 10, "ERROR", "unexpected status 401"));
  ASSERT_FALSE(h.scan(homes));
  EXPECT_EQ(h.state.Event, "auth_401");
  append(secondLog, stamped(h.now + 10, "WARN", "exceeded retry limit, last status: 429 Too Many Requests"));
  ASSERT_FALSE(h.scan(homes));
  EXPECT_EQ(h.state.Event, "rate_limited");

  // A log folder that is a file: its home's error, the others are read.
  h.state.Event.clear();
  append(paths::join(third, "log"), "a file where the log folder belongs\n");
  const std::vector<std::string> three = {h.home, second, third};
  for (int i = 0; i < 128; ++i) {
    std::string name = "runs/r";
    name += std::to_string(1000 + i);
    name += ".log";
    fs::remove(native(h.file(name)));
  }
  ASSERT_FALSE(h.scan(three).ok());
  append(secondLog, stamped(h.now + 10, "ERROR", "unexpected status 401"));
  auto r = h.scan(three);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "日志位置不是文件夹：" + paths::join(third, "log"));
  EXPECT_EQ(h.state.Event, "auth_401");
}

TEST(ScanLogs, ThreeLevelsBelowLogAndNoDeeper) {
  Home h;
  for (const char* rel : {"top.log", "1/one.log", "1/2/two.log", "1/2/3/three.log", "1/2/3/4/four.log"}) {
    append(h.file(rel), "x\n");
  }
  ASSERT_TRUE(h.scan());
  std::vector<std::string> found;
  for (const auto& [path, cursor] : *h.state.Cursors) found.push_back(path);
  const std::vector<std::string> want = {h.file("1/2/3/three.log"), h.file("1/2/two.log"), h.file("1/one.log"),
                                         h.file("top.log")};
  std::vector<std::string> wantClean;
  for (const auto& w : want) wantClean.push_back(paths::clean(w));
  EXPECT_EQ(found, wantClean);
}

TEST(ScanLogs, DeletedFilesLoseTheirCursors) {
  Home h;
  append(h.file("a.log"), kQuiet);
  append(h.file("b.log"), kQuiet);
  h.start();
  ASSERT_EQ(h.state.Cursors->size(), 2u);
  fs::remove(native(h.file("a.log")));
  ASSERT_TRUE(h.scan());
  ASSERT_EQ(h.state.Cursors->size(), 1u);
  EXPECT_EQ(h.state.Cursors->count(h.file("b.log")), 1u);
}

TEST(ScanLogs, StaleCursorsForTenThousandPaths) {
  Home h;
  h.state.Cursors.emplace();
  h.state.Watched = {h.home};
  for (int i = 0; i < 10000; ++i) (*h.state.Cursors)[h.file("gone-" + std::to_string(i) + ".log")] = {5, 6, "1:2:3"};
  append(h.file("codex-tui.log"), stamped(h.now + 10, "ERROR", "unexpected status 401"));
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "auth_401");  // a new file of a known map is read
  EXPECT_EQ(h.state.Cursors->size(), 1u);
}

// A line seen by an earlier cycle never raises its code again, whatever the user does to its file
// (Codex appends to codex-tui.log for ever, so users rename, copy, move and trim it); a line
// logged after the last cycle is read, in whatever file it is.
TEST(ScanLogs, LinesAlreadySeenStaySeenWhateverHappensToTheirFile) {
  struct Case {
    const char* name;
    // Changes the log folder; gives the file (relative to it) that the next line goes to.
    std::string (*change)(const std::string& log);
  };
  static const auto trim = [](const std::string& file) {
    const std::string text = test::readAll(file);
    test::writeAll(file + ".tmp", text.substr(text.size() / 4));
    fs::rename(native(file + ".tmp"), native(file));
  };
  const Case cases[] = {
      {"renamed", [](const std::string& log) {
         fs::rename(native(paths::join(log, "codex-tui.log")), native(paths::join(log, "codex-tui.1.log")));
         return std::string("codex-tui.1.log");
       }},
      {"renamed, and Codex starts a new log", [](const std::string& log) {
         fs::rename(native(paths::join(log, "codex-tui.log")), native(paths::join(log, "codex-tui.1.log")));
         append(paths::join(log, "codex-tui.log"), "");
         return std::string("codex-tui.log");
       }},
      {"copied", [](const std::string& log) {
         fs::copy_file(native(paths::join(log, "codex-tui.log")), native(paths::join(log, "backup.log")));
         return std::string("backup.log");
       }},
      {"copied, Codex goes on", [](const std::string& log) {
         fs::copy_file(native(paths::join(log, "codex-tui.log")), native(paths::join(log, "backup.log")));
         return std::string("codex-tui.log");
       }},
      {"moved into a folder", [](const std::string& log) {
         fs::create_directories(native(paths::join(log, "old")));
         fs::rename(native(paths::join(log, "codex-tui.log")), native(paths::join(log, "old/codex-tui.log")));
         return std::string("old/codex-tui.log");
       }},
      {"trimmed to its last three quarters", [](const std::string& log) {
         trim(paths::join(log, "codex-tui.log"));
         return std::string("codex-tui.log");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    const std::string file = h.file("codex-tui.log");
    for (int i = 0; i < 8; ++i) append(file, kQuiet);
    h.start();
    append(file, stamped(h.now + 10, "ERROR", "unexpected status 401 Unauthorized"));
    for (int i = 0; i < 4; ++i) append(file, stamped(h.now + 20, "INFO", "all well"));
    ASSERT_TRUE(h.scan());
    ASSERT_EQ(h.state.Event, "auth_401");
    h.state.Event.clear();  // its half hour is over
    h.state.EventAt = 0;
    ASSERT_TRUE(h.scan());

    const std::string rel = c.change(h.log);
    const std::string next = h.file(rel);
    auto r = h.scan();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, "");
    r = h.scan();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, "");

    append(next, stamped(h.now + 10, "WARN", "exceeded retry limit, last status: 429 Too Many Requests"));
    r = h.scan();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, "rate_limited");
    EXPECT_EQ(h.cursor(rel).Size, sizeOf(next));
  }
}

// Lines logged after the last cycle into a file that is not the continuation of one read before
// (a new file, a copy, a trimmed file) count; so do the lines that follow them without a stamp of
// their own (the rest of a message), and the lines of a file with no stamps at all, by its last
// write.
TEST(ScanLogs, NewLinesOfANewFileCountByTheirTime) {
  Home h;
  append(h.file("codex-tui.log"), kQuiet);
  h.start();
  // Logged an hour ago, and the unstamped line after it with it: a copy of old lines.
  append(h.file("copy.log"), stamped(h.now - 3600, "INFO", "retrying") + kLine429);
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "");
  // The same unstamped line after a line logged since the last cycle.
  append(h.file("new.log"), stamped(h.now + 10, "INFO", "retrying") + kLine429);
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "rate_limited");
  // No stamp at all: the file's last write (the real clock's, later than this test's) decides.
  append(h.file("plain.log"), "ERROR unexpected status 401\n");
  ASSERT_TRUE(h.scan());
  EXPECT_EQ(h.state.Event, "auth_401");
}

// The state's cursors are kept only for names it can store: a name of raw bytes (possible on a
// POSIX system, never in Codex's own logs) is not collected, and every state written reads back.
TEST(ScanLogs, ANameThatIsNotUtf8NeverReachesTheState) {
  Home h;
  const std::string odd = h.file("odd\xff\xfe.log");
  try {
    append(odd, kQuiet);
  } catch (const std::exception&) {
    GTEST_SKIP() << "this file system takes no such name";
  }
  if (!fs::exists(native(odd))) GTEST_SKIP() << "this file system takes no such name";
  append(h.file("codex-tui.log"), kQuiet);
  for (int cycle = 0; cycle < 3; ++cycle) {
    auto r = h.scan();
    ASSERT_TRUE(r) << r.error().message();
    const std::string text = encodeMonitorState(h.state);
    auto back = decodeMonitorState(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->Cursors->size(), 1u);
    append(odd, kLine401);
  }
}

// Deletes the file when the scan opens it, as Codex's rotation may between the walk and the read.
class DeletingDisk : public test::PassThroughDisk {
 public:
  using PassThroughDisk::PassThroughDisk;
  std::string victim;
  Result<std::unique_ptr<platform::OpenFile>> openRead(const std::string& p) override {
    if (p == victim) fs::remove(native(p));
    return PassThroughDisk::openRead(p);
  }
};

TEST(ScanLogs, FileDeletedBetweenListingAndOpening) {
  DeletingDisk disk(platform::systemDisk());
  Home h;
  test::TestContext tc(disk);
  tc.ctx.gateway.origin = h.tc.ctx.gateway.origin;
  append(h.file("a.log"), kQuiet);
  append(h.file("b.log"), kQuiet);
  h.start();
  append(h.file("b.log"), kLine401);
  disk.victim = h.file("a.log");
  auto r = scanLogs(tc.ctx, {h.home}, h.state, kNow + 600);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  EXPECT_EQ(h.state.Event, "auth_401");
  ASSERT_EQ(h.state.Cursors->size(), 1u);
  EXPECT_EQ(h.state.Cursors->count(h.file("b.log")), 1u);
}

// Fails to open one file with an error other than "not found".
class FailingDisk : public test::PassThroughDisk {
 public:
  using PassThroughDisk::PassThroughDisk;
  std::string victim;
  Result<std::unique_ptr<platform::OpenFile>> openRead(const std::string& p) override {
    if (p == victim) return Error("open refused");
    return PassThroughDisk::openRead(p);
  }
};

// One file that stays unreadable: it keeps its cursor, and only it. The others are read once, so
// that the event they gave keeps the time it was found and its half hour ends.
TEST(ScanLogs, UnreadableFileKeepsItsCursorAndTheOthersGoOn) {
  FailingDisk disk(platform::systemDisk());
  test::TestContext tc(disk);
  Home h;
  append(h.file("a.log"), kQuiet);
  append(h.file("b.log"), kQuiet);
  h.start();
  append(h.file("a.log"), kLine401);
  append(h.file("b.log"), kLine429);
  const LogCursor oldB = h.cursor("b.log");
  disk.victim = h.file("b.log");
  for (const std::int64_t at : {kNow + 600, kNow + 660, kNow + 720}) {
    auto r = scanLogs(tc.ctx, {h.home}, h.state, at);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "open refused");
    EXPECT_EQ(h.state.Event, "auth_401");
    EXPECT_EQ(h.state.EventAt, kNow + 600) << at;  // found once
    EXPECT_EQ(h.cursor("a.log").Size, sizeOf(h.file("a.log")));
    EXPECT_EQ(h.cursor("b.log").Size, oldB.Size);
    EXPECT_EQ(h.cursor("b.log").FileID, oldB.FileID);
  }
  disk.victim.clear();
  auto r = scanLogs(tc.ctx, {h.home}, h.state, kNow + 780);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "rate_limited");  // what the file gained while it could not be read
}

// Lines written before the monitor first saw a file are never classified, even when the first
// cycle fails at another file, or at that file itself.
TEST(ScanLogs, FirstCycleThatFailsStillTakesEveryFileAtItsEnd) {
  for (const char* unreadable : {"b.log", "codex-tui.log"}) {
    SCOPED_TRACE(unreadable);
    FailingDisk disk(platform::systemDisk());
    test::TestContext tc(disk);
    tc.ctx.gateway.origin = "http://127.0.0.1:47720";
    Home h;
    for (const char* name : {"a.log", "b.log", "codex-tui.log"}) append(h.file(name), kLine401 + kQuiet);
    disk.victim = h.file(unreadable);
    ASSERT_FALSE(scanLogs(tc.ctx, {h.home}, h.state, kNow));
    disk.victim.clear();
    auto r = scanLogs(tc.ctx, {h.home}, h.state, kNow + 60);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, "");
    for (const char* name : {"a.log", "b.log", "codex-tui.log"}) EXPECT_EQ(h.cursor(name).Size, sizeOf(h.file(name)));
    append(h.file(unreadable), kLine429);
    r = scanLogs(tc.ctx, {h.home}, h.state, kNow + 120);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(h.state.Event, "rate_limited");
  }
}

// A home the monitor did not watch before (pinned later, or pinned again after an unpin) is taken
// as it is; files that appear later in a watched home are read whole.
TEST(ScanLogs, HomeWatchedForTheFirstTimeIsTakenAsItIs) {
  Home h;
  const std::string other = h.dir / "other";
  const std::string otherLog = paths::join(other, "log/codex-tui.log");
  append(h.file("codex-tui.log"), kQuiet);
  append(otherLog, kLine401);
  h.start();
  ASSERT_TRUE(h.scan({h.home, other}));
  EXPECT_EQ(h.state.Event, "");
  append(paths::join(other, "log/new.log"), kLine429);
  ASSERT_TRUE(h.scan({h.home, other}));
  EXPECT_EQ(h.state.Event, "rate_limited");

  // Unpinned (no homes), then pinned again: what was written in between is old.
  h.state.Event.clear();
  ASSERT_TRUE(h.scan({}));
  append(otherLog, kLine401);
  append(h.file("codex-tui.log"), kLine401);
  append(paths::join(other, "log/newer.log"), kLine401);
  ASSERT_TRUE(h.scan({h.home, other}));
  EXPECT_EQ(h.state.Event, "");
  append(otherLog, kLine429);
  ASSERT_TRUE(h.scan({h.home, other}));
  EXPECT_EQ(h.state.Event, "rate_limited");
}

TEST(ScanLogs, LogFolderThatIsAFile) {
  Home h;
  append(h.log, kLine401);
  auto r = h.scan();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "日志位置不是文件夹：" + h.log);
  EXPECT_FALSE(h.state.Cursors.has_value());
}

std::string logLinks() {
  auto dir = platform::getEnv("ORVEL_LOG_LINKS");
  return dir ? test::hostPath(*dir) : std::string();
}

TEST(ScanLogs, LinkedLogFolderFailsTheScan) {
  const std::string links = logLinks();
  ASSERT_FALSE(links.empty()) << "ORVEL_LOG_LINKS is not set";
  Home h;
  const std::string home = paths::join(links, "linked/home");
  auto r = h.scan({home});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("路径含链接，未自动修改：", 0), 0u) << r.error().message();
  EXPECT_FALSE(h.state.Cursors.has_value());
}

TEST(ScanLogs, LinksInsideTheLogFolderAreSkipped) {
  const std::string links = logLinks();
  ASSERT_FALSE(links.empty()) << "ORVEL_LOG_LINKS is not set";
  Home h;
  const std::string log = paths::join(links, "inside/home/log");
  auto r = h.scan({paths::join(links, "inside/home")});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Cursors->count(paths::join(log, "real.log")), 1u);
  EXPECT_EQ(h.state.Cursors->count(paths::join(log, "sub/y.log")), 0u);  // the linked folder is not entered
#ifndef _WIN32
  // Wine shows a Unix link to a file as a plain file, so only the native build can see this one.
  EXPECT_EQ(h.state.Cursors->count(paths::join(log, "file.log")), 0u);
  EXPECT_EQ(h.state.Cursors->size(), 1u);
#endif
}

TEST(ScanLogs, FileHeldOpenByItsWriter) {
  auto writer = platform::getEnv("ORVEL_LOG_WRITER");
  ASSERT_TRUE(writer) << "ORVEL_LOG_WRITER is not set";
  Home h;
  const std::string path = h.file("codex-tui.log");
  append(path, kQuiet);
  h.start();
  test::Background holder(*writer, {path}, h.dir / "writer.out");
  ASSERT_TRUE(holder.waitForOutput("ready"));
  auto r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "auth_401");  // the writer's own line
  append(path, kLine429);                // another writer beside the one holding the file
  r = h.scan();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(h.state.Event, "rate_limited");
  EXPECT_EQ(h.cursor("codex-tui.log").Size, sizeOf(path));
}

TEST(LogFileID, SameFileSameIdentity) {
  test::TempDir dir;
  test::writeAll(dir / "a.log", "a");
  test::writeAll(dir / "b.log", "b");
  auto a1 = platform::systemDisk().openRead(dir / "a.log");
  auto a2 = platform::systemDisk().openRead(dir / "a.log");
  auto b = platform::systemDisk().openRead(dir / "b.log");
  ASSERT_TRUE(a1 && a2 && b);
  auto ia1 = logFileID(**a1), ia2 = logFileID(**a2), ib = logFileID(**b);
  ASSERT_TRUE(ia1 && ia2 && ib);
  EXPECT_EQ(*ia1, *ia2);
  EXPECT_NE(*ia1, *ib);
  // Three unsigned decimals joined by ":".
  int colons = 0;
  for (char c : *ia1) {
    if (c == ':') {
      ++colons;
    } else {
      EXPECT_TRUE(c >= '0' && c <= '9') << *ia1;
    }
  }
  EXPECT_EQ(colons, 2) << *ia1;
}

}  // namespace
}  // namespace orvel::monitor
