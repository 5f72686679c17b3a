#include "monitor/scan.h"

#include <algorithm>
#include <optional>
#include <set>

#include "files/safe_files.h"
#include "monitor/classify.h"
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
// neither followed nor collected.
Status walk(platform::Disk& disk, const std::string& dir, int depth, std::vector<std::string>& found,
            std::size_t& total) {
  auto entries = disk.listDirectory(dir);
  if (!entries) return entries.error().notFound() ? Status() : Status(entries.error());
  std::sort(entries->begin(), entries->end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& e : *entries) {
    const std::string path = paths::join(dir, e.name);
    if (e.kind == FileKind::directory) {
      if (depth < kMaxLogDepth) {
        if (Status s = walk(disk, path, depth + 1, found, total); !s) return s;
      }
    } else if (e.kind == FileKind::regular && isLogName(e.name)) {
      found.push_back(path);
      if (++total > kMaxLogFiles) return Error(kLogScopeLimit);
    }
  }
  return {};
}

// The log files of each home, `found[i]` those of `homes[i]`.
Status collect(platform::Disk& disk, const std::vector<std::string>& homes,
               std::vector<std::vector<std::string>>& found) {
  std::size_t total = 0;
  for (const std::string& home : homes) {
    std::vector<std::string>& files = found.emplace_back();
    const std::string logDir = paths::join(home, "log");
    if (Status s = files::safePath(paths::join(logDir, kSafetyCheckName), disk); !s) return s;
    auto kind = disk.examine(logDir);
    if (!kind) return kind.error();
    switch (*kind) {
      case FileKind::missing:
        continue;
      case FileKind::directory:
        break;
      case FileKind::symlink:
      case FileKind::reparse:  // a junction or mount point leads elsewhere just as a link does
        return Error(std::string(files::kPathHasLink) + logDir);
      default:
        return Error(std::string(kLogNotFolder) + logDir);  // a file, device or pipe named "log"
    }
    if (Status s = walk(disk, logDir, 0, files, total); !s) return s;
  }
  return {};
}

// Classifies every complete line of `bytes` (up to its last line feed).
void classify(std::string_view bytes, std::string_view gatewayHost, monitorState& state, std::int64_t now) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t lf = bytes.find('\n', from);
    if (lf == std::string_view::npos) return;
    std::string code = startupError(bytes.substr(from, lf - from), gatewayHost);
    if (!code.empty()) {
      state.Event = std::move(code);
      state.EventAt = now;
    }
    from = lf + 1;
  }
}

// Where the read of a file with the facts `current` starts, or nullopt when nothing in it is new.
// A file seen before (`before`) is read when its size, time or identity changed: from its old end
// when the same file only grew, else whole; one marked without an identity is taken at its end. A
// file seen for the first time is read whole in a home already watched. At most the last
// kReadPerFile bytes are read.
std::optional<std::int64_t> readStart(const logCursor* before, const logCursor& current, bool homeWatched) {
  bool read = false;
  std::int64_t start = 0;
  if (before == nullptr) {
    read = homeWatched;
  } else if (!before->FileID.empty()) {
    read = !(before->Size == current.Size && before->Modified == current.Modified && before->FileID == current.FileID);
    start = (before->FileID != current.FileID || current.Size <= before->Size) ? 0 : before->Size;
  }
  if (!read) return std::nullopt;
  return std::max<std::int64_t>(std::max(start, current.Size - kReadPerFile), 0);
}

// Reads what is new in one log file and classifies its complete lines. The file's next cursor ends
// after the last complete line read; nullopt when the file is gone (deleted or rotated away since
// the walk listed it: as if the walk had not found it).
Result<std::optional<logCursor>> scanFile(platform::Disk& disk, const std::string& path, const logCursor* before,
                                          bool homeWatched, std::string_view gatewayHost, monitorState& state,
                                          std::int64_t now) {
  auto opened = disk.openRead(path);
  if (!opened) {
    if (opened.error().notFound()) return std::optional<logCursor>();
    return std::move(opened).error();
  }
  platform::OpenFile& file = **opened;
  // Size, last-write time and identity come from one by-handle query: the identity is what
  // logFileID gives, without asking the system a second time.
  auto facts = file.facts();
  if (!facts) return std::move(facts).error();
  logCursor cursor{facts->size, facts->modified, facts->id};

  const std::optional<std::int64_t> start = readStart(before, cursor, homeWatched);
  if (!start) return std::optional<logCursor>(cursor);
  const auto limit = static_cast<std::size_t>(std::min(kReadPerFile, cursor.Size - *start));
  auto bytes = file.readAt(*start, limit);
  if (!bytes) return std::move(bytes).error();
  opened->reset();

  const std::size_t lf = bytes->rfind('\n');
  cursor.Size = lf == std::string::npos ? *start : *start + static_cast<std::int64_t>(lf) + 1;
  if (lf != std::string::npos) classify(std::string_view(*bytes).substr(0, lf + 1), gatewayHost, state, now);
  return std::optional<logCursor>(cursor);
}

}  // namespace

Result<std::string> logFileID(platform::OpenFile& file) {
  auto facts = file.facts();
  if (!facts) return facts.error();
  return facts->id;
}

Result<bool> scanLogs(const Context& ctx, const std::vector<std::string>& homes, monitorState& state, std::int64_t now) {
  std::vector<std::vector<std::string>> found;
  if (Status s = collect(ctx.disk, homes, found); !s) return std::move(s).error();

  std::set<std::string> watched;
  for (const std::string& home : state.Watched) watched.insert(pathKey(home));
  static const std::map<std::string, logCursor> kNone;
  const std::map<std::string, logCursor>& previous = state.Cursors ? *state.Cursors : kNone;
  std::map<std::string, logCursor> next;
  std::optional<Error> failed;
  bool any = false;
  const std::string gatewayHost = urlHost(ctx.gateway.origin);

  for (std::size_t h = 0; h < homes.size(); ++h) {
    // Files that appear in a home already watched are new and read whole; the files of a home seen
    // for the first time hold only what was written before the monitor looked.
    const bool homeWatched = watched.contains(pathKey(homes[h]));
    for (const std::string& path : found[h]) {
      any = true;
      const auto it = previous.find(path);
      const logCursor* before = it != previous.end() ? &it->second : nullptr;
      auto cursor = scanFile(ctx.disk, path, before, homeWatched, gatewayHost, state, now);
      if (cursor) {
        if (*cursor) next[path] = **cursor;
        continue;
      }
      // A file that cannot be read keeps its cursor, and only it: the others go on. One seen for
      // the first time is marked, so that it is taken at its end once it can be read.
      if (before != nullptr) {
        next[path] = *before;
      } else if (!homeWatched) {
        next[path] = logCursor{};
      }
      if (!failed) failed.emplace(std::move(cursor).error());
    }
  }

  state.Cursors = std::move(next);
  state.Watched = homes;
  if (failed) return std::move(*failed);
  return any;
}

}  // namespace orvel::monitor
