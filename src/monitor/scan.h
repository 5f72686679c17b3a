// Reading the lines that Codex added to its log files since the last cycle, file by file with a
// cursor each, and keeping the latest startup failure they show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/context.h"
#include "core/error.h"
#include "monitor/state.h"
#include "platform/disk.h"

namespace orvel::monitor {

inline constexpr std::size_t kMaxLogFiles = 128;   // over all homes together
inline constexpr int kMaxLogDepth = 3;             // directory levels below "log"
inline constexpr std::int64_t kReadPerFile = 65536;  // bytes per file and cycle
inline constexpr char kSafetyCheckName[] = ".monitor-safety-check";
inline constexpr char kCodexLogName[] = "codex-tui.log";  // Codex's own text log, directly in "log"

// The identity of an open file: volume serial number, high and low half of the file index, as
// unsigned decimals joined by ":".
Result<std::string> logFileID(platform::OpenFile& file);

// Scans the "log" folder of each home (in order) for "*.log" files, each home's codex-tui.log
// first, and sets the state's Event and EventAt (the cycle's time `now`, seconds) for every line
// that shows a startup failure and was not seen before; the last one found wins. A file that only
// grew since its cursor (at its path, or moved there from another) is read from there on; any
// other changed or new file (trimmed, rewritten, replaced, copied) for the lines written after the
// state's SeenUntil; at most the last 64 KiB of a file either way. A file seen for the first time
// in a home not watched before (the first scan ever, a home added to the pin) is taken at its
// current size without being read. A file that cannot be read keeps its cursor and the others are
// read all the same; a home whose folder cannot be listed (a link, a walk error) keeps its cursors,
// and one that reaches the file limit is read up to it, the other homes all the same. The first
// such error is returned, after the cursor map has been replaced by this scan's. True when at
// least one log file was found.
Result<bool> scanLogs(const Context& ctx, const std::vector<std::string>& homes, MonitorState& state, std::int64_t now);

}  // namespace orvel::monitor
