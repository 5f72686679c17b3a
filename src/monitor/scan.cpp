#include "monitor/scan.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "core/utf.h"
#include "files/safe_files.h"
#include "monitor/classify.h"
#include "monitor/line_time.h"
#include "monitor/messages.h"
#include "platform/path_rules.h"
#include "platform/paths.h"

namespace orvel::monitor {

namespace {

using platform::FileKind;

bool isLogName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".log";
}

// Depth-first, entries in byte order of their names; `depth` is the number of folders between
// "log" and `dir` (0 for "log" itself); `total` counts the files found in every home. Links are
// neither followed nor collected, and neither is a name that is not valid UTF-8 (Codex makes no
// such name, and no cursor could be kept for it). Codex's own log, found first, is not listed again.
// False when the file limit ended the walk.
Result<bool> walk(platform::Disk& disk, const std::string& dir, int depth, std::vector<std::string>& found,
                  std::size_t& total) {
  auto entries = disk.listDirectory(dir);
  if (!entries) {
    if (entries.error().notFound()) return true;
    return entries.error();
  }
  std::sort(entries->begin(), entries->end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& e : *entries) {
    if (!utf8::valid(e.name)) continue;
    const std::string path = paths::join(dir, e.name);
    if (e.kind == FileKind::directory) {
      if (depth < kMaxLogDepth) {
        auto complete = walk(disk, path, depth + 1, found, total);
        if (!complete || !*complete) return complete;
      }
    } else if (e.kind == FileKind::regular && isLogName(e.name) && !(depth == 0 && e.name == kCodexLogName)) {
      if (total == kMaxLogFiles) return false;
      ++total;
      found.push_back(path);
    }
  }
  return true;
}

// What the walk found in one home: its log files, and whether its log folder could be listed
// (within the file limit or up to it).
struct HomeLogs {
  std::vector<std::string> files;
  bool listed = false;
};

// The log folder of a home, when it may be walked: missing is no error (nullopt, nothing to walk).
Result<std::optional<std::string>> logFolder(platform::Disk& disk, const std::string& home) {
  const std::string logDir = paths::join(home, "log");
  if (Status s = files::safePath(paths::join(logDir, kSafetyCheckName), disk); !s) return s.error();
  auto kind = disk.examine(logDir);
  if (!kind) return kind.error();
  switch (*kind) {
    case FileKind::missing:
      return std::optional<std::string>();
    case FileKind::directory:
      return std::optional<std::string>(logDir);
    case FileKind::symlink:
    case FileKind::reparse:  // a junction or mount point leads elsewhere just as a link does
      return Error(std::string(files::kPathHasLink) + logDir);
    default:
      return Error(std::string(kLogNotFolder) + logDir);  // a file, device or pipe named "log"
  }
}

// The log files of each home, `found[i]` those of `homes[i]`. Each home's own Codex log comes
// first, all of them before any other file, so that the file limit never keeps them unread. A home
// whose folder cannot be listed, or that reaches the limit, ends its own walk and no other; the
// first such error is returned.
std::optional<Error> collect(platform::Disk& disk, const std::vector<std::string>& homes, std::vector<HomeLogs>& found) {
  std::optional<Error> failed;
  const auto fail = [&](Error e) {
    if (!failed) failed.emplace(std::move(e));
  };
  std::size_t total = 0;
  std::vector<std::optional<std::string>> folders;
  for (const std::string& home : homes) {
    HomeLogs& logs = found.emplace_back();
    auto folder = logFolder(disk, home);
    if (!folder) {
      fail(folder.error());
      folders.emplace_back();
      continue;
    }
    folders.push_back(*folder);
    logs.listed = true;
    if (!*folder) continue;
    const std::string own = paths::join(**folder, kCodexLogName);
    auto kind = disk.examine(own);
    if (!kind) {
      fail(kind.error());
      logs.listed = false;
      folders.back().reset();
    } else if (*kind == FileKind::regular) {
      if (total == kMaxLogFiles) {
        fail(Error(kLogScopeLimit));
        folders.back().reset();
      } else {
        ++total;
        logs.files.push_back(own);
      }
    }
  }
  for (std::size_t h = 0; h < homes.size(); ++h) {
    if (!folders[h]) continue;
    // The limit ends this home's walk with the files found so far; another error of the walk
    // leaves the home as if it had not been listed.
    auto complete = walk(disk, *folders[h], 0, found[h].files, total);
    if (!complete) {
      found[h].listed = false;
      fail(complete.error());
    } else if (!*complete) {
      fail(Error(kLogScopeLimit));
    }
  }
  return failed;
}

// When each line was written: its own stamp, else that of the stamped line before it (the rest of
// a message that spans lines), else that of the first stamped line after it, else `fallback` (the
// file's last write).
class LineTimes {
 public:
  LineTimes(std::string_view bytes, std::int64_t fallback) : last_(fallback) {
    for (std::size_t from = 0; from < bytes.size();) {
      const std::size_t lf = bytes.find('\n', from);
      if (lf == std::string_view::npos) break;
      if (auto t = lineTime(bytes.substr(from, lf - from))) {
        last_ = *t;
        break;
      }
      from = lf + 1;
    }
  }
  // The time of `line`, the next line in order; `newest` becomes the newest stamp seen so far.
  std::int64_t next(std::string_view line) {
    if (auto t = lineTime(line)) {
      last_ = *t;
      newest = std::max(newest, *t);
    }
    return last_;
  }
  std::int64_t newest = 0;

 private:
  std::int64_t last_;
};

// Classifies the complete lines of `bytes` (up to its last line feed) that were written after
// `seenUntil` (every line when it is nullopt), and gives the newest line stamp among them all.
std::int64_t classify(std::string_view bytes, std::optional<std::int64_t> seenUntil, std::int64_t fallback,
                      std::string_view gatewayHost, MonitorState& state, std::int64_t now) {
  LineTimes times(bytes, fallback);
  std::size_t from = 0;
  for (;;) {
    const std::size_t lf = bytes.find('\n', from);
    if (lf == std::string_view::npos) return times.newest;
    const std::string_view line = bytes.substr(from, lf - from);
    const std::int64_t written = times.next(line);
    if (!seenUntil || written > *seenUntil) {
      std::string code = startupError(line, gatewayHost);
      if (!code.empty()) {
        state.Event = std::move(code);
        state.EventAt = now;
      }
    }
    from = lf + 1;
  }
}

// What to read of a file: from `start` to its end (at most its last kReadPerFile bytes), every
// line when `seenUntil` is nullopt (the file only grew since it was read), else only the lines
// written after it.
struct ReadPlan {
  std::int64_t start = 0;
  std::optional<std::int64_t> seenUntil;
};

// The previous cursors of a scan: by path, and by file identity for a file that moved.
struct Previous {
  const std::map<std::string, LogCursor>& byPath;
  std::map<std::string, const LogCursor*> byId;
  std::int64_t seenUntil = 0;
};

// Where the read of a file with the facts `current` starts, or nullopt when nothing in it is new.
// The same file (by identity, at its path or moved from another) is read from its old end when it
// only grew, and not at all when unchanged. Anything else, a file trimmed or rewritten, replaced,
// copied or new in a home already watched, is read for its lines written after what the last scan
// saw (for a file at a known path, no later than that file's last write then). A file seen for the
// first time in a home not watched before, or marked without an identity, is taken at its end.
std::optional<ReadPlan> readPlan(const Previous& previous, const LogCursor* before, const LogCursor& current,
                                 bool homeWatched) {
  if (before != nullptr && before->FileID.empty()) return std::nullopt;
  const LogCursor* same = before != nullptr && before->FileID == current.FileID ? before : nullptr;
  if (same == nullptr) {
    const auto moved = previous.byId.find(current.FileID);
    if (moved != previous.byId.end()) same = moved->second;
  }
  const auto window = [&](std::int64_t from) { return std::max<std::int64_t>(std::max(from, current.Size - kReadPerFile), 0); };
  if (same != nullptr) {
    if (same->Size == current.Size && same->Modified == current.Modified) return std::nullopt;
    if (current.Size > same->Size) return ReadPlan{window(same->Size), std::nullopt};
  } else if (before == nullptr && !homeWatched) {
    return std::nullopt;
  }
  std::int64_t seenUntil = previous.seenUntil;
  if (before != nullptr) seenUntil = std::min(seenUntil, before->Modified);
  return ReadPlan{window(0), seenUntil};
}

// Reads what is new in one log file and classifies its complete lines. The file's next cursor ends
// after the last complete line read; nullopt when the file is gone (deleted or rotated away since
// the walk listed it: as if the walk had not found it). `newest` becomes the newest line stamp read.
Result<std::optional<LogCursor>> scanFile(platform::Disk& disk, const std::string& path, const Previous& previous,
                                          const LogCursor* before, bool homeWatched, std::string_view gatewayHost,
                                          MonitorState& state, std::int64_t now, std::int64_t& newest) {
  auto opened = disk.openRead(path);
  if (!opened) {
    if (opened.error().notFound()) return std::optional<LogCursor>();
    return opened.error();
  }
  platform::OpenFile& file = **opened;
  // Size, last-write time and identity come from one by-handle query: the identity is what
  // logFileID gives, without asking the system a second time.
  auto facts = file.facts();
  if (!facts) return facts.error();
  LogCursor cursor{facts->size, facts->modified, facts->id};

  const std::optional<ReadPlan> plan = readPlan(previous, before, cursor, homeWatched);
  if (!plan) return std::optional<LogCursor>(cursor);
  const auto limit = static_cast<std::size_t>(std::min(kReadPerFile, cursor.Size - plan->start));
  auto bytes = file.readAt(plan->start, limit);
  if (!bytes) return bytes.error();
  opened->reset();

  const std::size_t lf = bytes->rfind('\n');
  cursor.Size = lf == std::string::npos ? plan->start : plan->start + static_cast<std::int64_t>(lf) + 1;
  if (lf != std::string::npos) {
    newest = std::max(newest, classify(std::string_view(*bytes).substr(0, lf + 1), plan->seenUntil, cursor.Modified,
                                       gatewayHost, state, now));
  }
  return std::optional<LogCursor>(cursor);
}

// True when `path` lies in the folder `dir` or below it.
bool inside(const std::string& path, const std::string& dir) {
  for (std::string p = paths::parent(path); !p.empty(); p = paths::parent(p)) {
    if (p == dir) return true;
    const std::string up = paths::parent(p);
    if (up == p) break;
  }
  return false;
}

std::int64_t nanoseconds(std::int64_t seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 1000000000;
  return std::clamp<std::int64_t>(seconds, -kMax, kMax) * 1000000000;
}

}  // namespace

Result<std::string> logFileID(platform::OpenFile& file) {
  auto facts = file.facts();
  if (!facts) return facts.error();
  return facts->id;
}

Result<bool> scanLogs(const Context& ctx, const std::vector<std::string>& homes, MonitorState& state, std::int64_t now) {
  std::vector<HomeLogs> found;
  std::optional<Error> failed = collect(ctx.disk, homes, found);

  std::set<std::string> watched;
  for (const std::string& home : state.Watched) watched.insert(pathKey(home));
  static const std::map<std::string, LogCursor> kNone;
  Previous previous{state.Cursors ? *state.Cursors : kNone, {}, state.SeenUntil};
  for (const auto& [path, cursor] : previous.byPath) {
    if (!cursor.FileID.empty()) previous.byId.emplace(cursor.FileID, &cursor);
  }
  std::map<std::string, LogCursor> next;
  std::vector<std::string> nextWatched;
  std::int64_t newest = 0;
  bool any = false;
  const std::string gatewayHost = urlHost(ctx.gateway.origin);

  for (std::size_t h = 0; h < homes.size(); ++h) {
    // Files that appear in a home already watched are new and read; the files of a home seen for
    // the first time hold only what was written before the monitor looked.
    const bool homeWatched = watched.contains(pathKey(homes[h]));
    if (!found[h].listed) {
      // A home whose folder cannot be listed keeps its cursors and its place until it can.
      const std::string logDir = paths::join(homes[h], "log");
      for (const auto& [path, cursor] : previous.byPath) {
        if (inside(path, logDir)) next[path] = cursor;
      }
      if (homeWatched) nextWatched.push_back(homes[h]);
      continue;
    }
    nextWatched.push_back(homes[h]);
    for (const std::string& path : found[h].files) {
      any = true;
      const auto it = previous.byPath.find(path);
      const LogCursor* before = it != previous.byPath.end() ? &it->second : nullptr;
      auto cursor = scanFile(ctx.disk, path, previous, before, homeWatched, gatewayHost, state, now, newest);
      if (cursor) {
        if (*cursor) next[path] = **cursor;
        continue;
      }
      // A file that cannot be read keeps its cursor, and only it: the others go on. One seen for
      // the first time is marked, so that it is taken at its end once it can be read.
      if (before != nullptr) {
        next[path] = *before;
      } else if (!homeWatched) {
        next[path] = LogCursor{};
      }
      if (!failed) failed.emplace(cursor.error());
    }
  }

  // No home listed at all leaves a state without cursors as it was: the first scan is still to come.
  const bool listed = std::any_of(found.begin(), found.end(), [](const HomeLogs& l) { return l.listed; });
  if (state.Cursors || listed || homes.empty()) {
    state.Cursors = std::move(next);
    state.Watched = std::move(nextWatched);
  }
  state.SeenUntil = std::max(nanoseconds(now), newest);
  if (failed) return std::move(*failed);
  return any;
}

}  // namespace orvel::monitor
