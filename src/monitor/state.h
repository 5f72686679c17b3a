// The monitor's memory between cycles and its file "monitor-state.json": one compact JSON object
// whose keys are the field names, in the order below.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/disk.h"
#include "platform/system.h"

namespace orvel::monitor {

// The read position of one log file.
struct LogCursor {
  std::int64_t Size = 0;      // bytes read up to (just after the last complete line), or measured
  std::int64_t Modified = 0;  // last write when measured, nanoseconds since 1970-01-01 UTC
  std::string FileID;         // volume serial, high and low half of the file index: "%d:%d:%d"
};

// The read position of one Codex log database.
struct StoreCursor {
  std::int64_t LastID = 0;  // the highest row id seen: rows above it are new
  // The database file's identity, as LogCursor's; empty when no database was there or it could not
  // be measured: any database found there later is read for its rows logged since At.
  std::string FileID;
  std::int64_t At = 0;      // the cycle that set the cursor (seconds); 0 in states from before
};

// What the monitor remembers. Times are whole seconds since 1970-01-01 UTC.
struct MonitorState {
  std::string Instance;          // 32 lower-case hex digits, made once
  std::int64_t CatalogAttempt = 0;  // last model catalog refresh attempt
  // Log cursors by path. No map at all (null in the file) until a scan has collected files
  // once. A file without a cursor is read from its start only in a home of Watched; elsewhere it is
  // taken at its current size without being read. A cursor with an empty FileID marks a file seen
  // but not measured: it too is taken at its size when it can next be read.
  std::optional<std::map<std::string, LogCursor>> Cursors;
  // Log database cursors by path, one for every place looked at; a database at a path without one
  // is taken at its current end. No map (a state written before the monitor read databases, too)
  // until a scan has looked for databases once.
  std::optional<std::map<std::string, StoreCursor>> Stores;
  // The homes whose log folders the last scan listed: a file that appears there later is new.
  std::vector<std::string> Watched;
  std::string Event;             // latest startup failure code found in the logs
  std::int64_t EventAt = 0;      // when Event was found
  std::int64_t SentAt = 0;       // last report the gateway accepted; 0: never
  std::int64_t AttemptAt = 0;    // last attempt to send a report
  std::string AttemptCodes;      // code string of that attempt
  bool UploadFailed = false;     // whether that attempt failed
  std::string SentCodes;         // code string of the last accepted report
  std::string Notified;          // code string of the last balloon; "" after a cycle without codes
  // Nanoseconds since 1970-01-01 UTC up to which log lines count as seen: the last scan's time, or
  // the newest line time it read when that is later. In text that does not continue a file already
  // read (a copy, a trimmed or replaced file, a new one) only lines logged after it are new.
  std::int64_t SeenUntil = 0;
};

// The state's file text: compact, keys in field order, cursor paths sorted. Only what the reader
// takes back is written: a path or text that is not valid UTF-8 is left out (a cursor or a watched
// home) or written empty.
std::string encodeMonitorState(const MonitorState& state);

// The state in a file's text; "监控状态损坏，需重新检查" when it is not JSON, not an object, or a
// known key has a value of the wrong type. Missing keys stay zero, unknown keys are ignored.
Result<MonitorState> decodeMonitorState(std::string_view text);

// Reads the state file. A file that cannot be read (missing, or any read error) gives a fresh
// state; one that reads but does not decode gives "监控状态损坏，需重新检查".
Result<MonitorState> readMonitorState(const std::string& path, platform::Disk& disk);

// What setAsideDamagedState moved, and where to.
struct SetAside {
  std::string to;        // the path the state now has
  bool notFile = false;  // the state path held a folder, a pipe or a link, not a damaged file
};

// For a caller that holds the operation lock: a state file that reads but does not decode, or
// anything but a regular file at the state path, is moved aside, kept for inspection, so that the
// next cycle starts with a fresh state: to `aside` (a damaged file replaces an older one there), or,
// when something there cannot be replaced, to the first free name beside it ("NAME-2.json", ...).
// Gives what was moved, or nothing.
Result<std::optional<SetAside>> setAsideDamagedState(const std::string& path, const std::string& aside,
                                                     platform::Disk& disk);

// For a caller that holds the operation lock, when a pin starts afresh (nothing was pinned
// before): the state forgets its log positions and its event, so that every log file and database
// is taken at its end as on the first cycle ever. A state file that is missing or does not decode
// is left as it is.
Status forgetLogPositions(const std::string& path, platform::Disk& disk, platform::Random& random);

// Writes the state file whole and atomically, owner-only (0600).
Status writeMonitorState(const std::string& path, const MonitorState& state, platform::Disk& disk,
                         platform::Random& random);

}  // namespace orvel::monitor
